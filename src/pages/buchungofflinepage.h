#pragma once

#include "data/buchungpersistence.h"
#include "ui/abstractpage.h"

#include <QHash>
#include <QList>
#include <QPointer>

class Buchung;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class RiCardView;
class RiColoredButton;

// The bookings that waited for the server, one card each with delete,
// correct and send, and buttons to delete or send them all. Rebuilt on every show and
// activation and after every successful action.
class BuchungOfflinePage : public AbstractPage
{
    Q_OBJECT

public:
    explicit BuchungOfflinePage(AppContext& context);
    ~BuchungOfflinePage() override;

    void setBuchung(Buchung* buchung);
    void refresh();

    QList<RiCardView*> rows() const { return m_rows; }
    // True while a send waits for the server; the buttons do nothing meanwhile.
    bool isSending() const { return m_busy; }

public slots:
    void onBackButtonClicked();
    void onButtonsClicked();

protected:
    bool event(QEvent* event) override;

private:
    RiCardView* buildRow(const BuchungEntry& entry, int position);
    // The queue position of the booking the row button shows now; -1 when it is gone.
    int currentPosition(QObject* button) const;
    bool confirmDeletion(const QString& buttonText);
    void deleteOne(QObject* button);
    void deleteAll();
    void sendOne(QObject* button);
    // What the server's booking list says of the booking's time; empty when it cannot be
    // asked.
    QString bookingListAnswer(const BuchungEntry& entry);
    void sendAll();
    void showMessage(const QString& text);

    QPointer<Buchung> m_buchung;
    QVBoxLayout* m_pageLayout = nullptr;
    QStackedLayout* m_viewStack = nullptr;
    QScrollArea* m_list = nullptr;
    QWidget* m_listWidget = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QWidget* m_emptyPage = nullptr;
    RiColoredButton* m_backButton = nullptr;
    RiColoredButton* m_deleteAllButton = nullptr;
    RiColoredButton* m_sendAllButton = nullptr;
    QList<RiCardView*> m_rows;
    // What each row button shows: its position goes stale whenever the queue changes
    // behind the page (a send's wait, a send after login, a booking from the home screen).
    QHash<QObject*, BuchungEntry> m_shown;
    bool m_busy = false;
    // The booking list's answer for bookings that may have been delivered, by request.
    QHash<QByteArray, QString> m_listAnswers;
};
