#pragma once

#include "ui/abstractpage.h"

#include <QList>
#include <QStringList>

class DMSL;
class QDateTimeEdit;
class QLabel;
class QListWidget;
class QTimeEdit;
class RiColoredButton;
class RiIconEdit;

// The form for correcting a booking, above the bookings the server listed.
// Corrections are made on the server: the page says so, and saving only tells that the
// function cannot be used. The fields keep what the user entered until the program ends.
class BuchungKorrekturPage : public AbstractPage
{
    Q_OBJECT

public:
    explicit BuchungKorrekturPage(AppContext& context);
    ~BuchungKorrekturPage() override;

    QDateTimeEdit* dateEdit() const { return m_date; }
    QTimeEdit* fromEdit() const { return m_from; }
    QTimeEdit* untilEdit() const { return m_until; }
    QListWidget* bookingList() const { return m_bookings; }
    QLabel* serverNote() const { return m_serverNote; }

    // The booking list reply; the caller holds the list family's mutex.
    void fill(DMSL* dmsl);
    // One entry per row, its cells side by side; no rows: an entry that says so.
    void fill(const QList<QStringList>& rows);

public slots:
    void onSaveButtonClicked();
    void onCancelButtonClicked();

private:
    QDateTimeEdit* m_date = nullptr;
    QTimeEdit* m_from = nullptr;
    QTimeEdit* m_until = nullptr;
    RiIconEdit* m_timeType = nullptr;
    RiIconEdit* m_secondTimeType = nullptr;
    RiIconEdit* m_order = nullptr;
    QLabel* m_serverNote = nullptr;
    QListWidget* m_bookings = nullptr;
    RiColoredButton* m_cancelButton = nullptr;
    RiColoredButton* m_saveButton = nullptr;
};
