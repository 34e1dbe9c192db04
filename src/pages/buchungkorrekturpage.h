#pragma once

#include "shell/abstractpage.h"

class QDateTimeEdit;
class QListWidget;
class QTimeEdit;
class RiColoredButton;
class RiIconEdit;

// Stack index 7: the form for correcting a booking. It is not connected to the server
// yet: saving says so, and nothing fills the list of existing bookings. The fields keep
// what the user entered until the program ends.
class BuchungKorrekturPage : public AbstractPage
{
    Q_OBJECT

public:
    explicit BuchungKorrekturPage(QWidget* mainWindow);
    ~BuchungKorrekturPage() override;

    QDateTimeEdit* dateEdit() const { return m_date; }
    QTimeEdit* fromEdit() const { return m_from; }
    QTimeEdit* untilEdit() const { return m_until; }
    QListWidget* bookingList() const { return m_bookings; }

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
    QListWidget* m_bookings = nullptr;
    RiColoredButton* m_cancelButton = nullptr;
    RiColoredButton* m_saveButton = nullptr;
};
