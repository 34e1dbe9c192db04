#pragma once

#include "data/buchungpersistence.h"
#include "ui/abstractpage.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QVector>

class Buchung;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class RiCardView;
class RiColoredButton;

// The waiting bookings as the offline bookings page shows them, one row each: the row's
// text (display role) and the booking itself.
class OfflineQueueModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role
    {
        PossiblyDeliveredRole = Qt::UserRole + 1,
    };

    using QAbstractListModel::QAbstractListModel;

    // The answers of the server's booking list, by request, for the rows that may have
    // been delivered.
    void reset(const QList<BuchungEntry>& entries, const QHash<QByteArray, QString>& answers);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    const BuchungEntry& entry(int row) const { return m_entries.at(row); }
    QString rowText(int row) const;

private:
    QList<BuchungEntry> m_entries;
    QHash<QByteArray, QString> m_answers;
};

// The bookings that waited for the server, one card each with delete,
// correct and send, and buttons to delete or send them all. The rows come from the
// model; only the cards in and near the visible part of the list exist, however many
// bookings wait. Filled on every show, on an activation while shown and after every
// successful action; nothing is built while the page is hidden.
class BuchungOfflinePage : public AbstractPage
{
    Q_OBJECT

public:
    explicit BuchungOfflinePage(AppContext& context);
    ~BuchungOfflinePage() override;

    void setBuchung(Buchung* buchung);
    void refresh();

    // The cards that exist now, in queue order: those in and near the visible part.
    QList<RiCardView*> rows() const { return m_rows.values(); }
    const OfflineQueueModel* model() const { return &m_model; }
    // True while a send waits for the server; the buttons do nothing meanwhile.
    bool isSending() const { return m_busy; }

public slots:
    void onBackButtonClicked();
    void onButtonsClicked();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RiCardView* buildRow(const BuchungEntry& entry, int position);
    void dropRow(RiCardView* card);
    void dropAllRows();
    // Row heights and offsets for the model's rows, and the list's height.
    void layOutRows();
    // Creates the cards of the rows in and near the visible part, drops the others.
    void placeVisibleRows();
    int rowHeight(int row) const;
    int rowAt(int y) const;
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
    OfflineQueueModel m_model;
    QMap<int, RiCardView*> m_rows; // by row
    // Top of each row in the list, and one more for the end; heights by kind: one line,
    // and two for a booking that may have been delivered.
    QVector<int> m_rowTops;
    int m_rowHeights[2] = {0, 0};
    int m_spacing = 0;
    // The page was hidden when the queue may have changed: filled at its next show.
    bool m_stale = true;
    // What each row button shows: its position goes stale whenever the queue changes
    // behind the page (a send's wait, a send after login, a booking from the home screen).
    QHash<QObject*, BuchungEntry> m_shown;
    bool m_busy = false;
    // The booking list's answer for bookings that may have been delivered, by request.
    QHash<QByteArray, QString> m_listAnswers;
};
