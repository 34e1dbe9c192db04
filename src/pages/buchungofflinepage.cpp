#include "pages/buchungofflinepage.h"

#include "core/catalogids.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "platform/riplatform.h"
#include "server/buchung.h"
#include "server/dmsl.h"
#include "server/sercom.h"
#include "server/wire/booking.h"
#include "ui/actionid.h"
#include "ui/appcontext.h"
#include "widgets/ricardview.h"
#include "widgets/ricoloredbutton.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QScrollerProperties>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The values travel as the "actionID" property of the buttons and come back in onButtonsClicked.
// The first three belong to a row, the last two to the buttons below the list.
enum Action
{
    DeleteEntry = 0,
    CorrectEntry = 1,
    SendEntry = 2,
    DeleteAll = 3,
    SendAll = 4
};

// Shorter requests cannot hold a booking code and time: they are no bookings.
constexpr int kShortestBooking = wire::kBookingTimeOffset + wire::kBookingTimeSize + 1;

// Clears a flag however the scope is left.
struct BusyScope
{
    explicit BusyScope(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~BusyScope() { m_flag = false; }
    // A reference, so that the page's own flag changes and not a copy. The flag's owner must
    // outlive the scope.
    bool& m_flag;
};

// Enough to redo the booking by hand: its bytes and the button's parameters.
void logRemoved(const QString& why, const BuchungEntry& entry)
{
    // The bytes are written as hex, so 0x0A 0xFF becomes 0aff. The three texts go in with one arg
    // call, so a percent sign and digit inside the parameters is not taken for a placeholder.
    logLine(QStringLiteral("Offline-Buchung %1: %2 Parameter: %3")
                .arg(why, QString::fromLatin1(entry.request.toHex()), entry.parameters),
            'F');
}

} // namespace

void OfflineQueueModel::reset(const QList<BuchungEntry>& entries, const QHash<QByteArray, QString>& answers)
{
    beginResetModel();
    m_entries = entries;
    m_answers = answers;
    endResetModel();
}

int OfflineQueueModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_entries.size();
}

QVariant OfflineQueueModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return QVariant();
    if (role == Qt::DisplayRole)
        return rowText(index.row());
    if (role == PossiblyDeliveredRole)
        return m_entries.at(index.row()).sending;
    return QVariant();
}

QString OfflineQueueModel::rowText(int row) const
{
    const BuchungEntry& entry = m_entries.at(row);
    QString shown = bookingRowText(entry.request);
    if (entry.sending) {
        shown += QLatin1Char('\n') + xtxFirst(kXtxPossiblyDelivered);
        const QString answer = m_answers.value(entry.request);
        if (!answer.isEmpty())
            shown += QLatin1Char(' ') + answer;
    }
    return shown;
}

BuchungOfflinePage::BuchungOfflinePage(AppContext& context)
    : AbstractPage(context)
{
    setObjectName(QStringLiteral("offlinePage"));
    m_pageLayout = new QVBoxLayout;
    m_viewStack = new QStackedLayout;

    m_list = new QScrollArea(this);
    m_list->setObjectName(QStringLiteral("offlineList"));
    // The row buttons take the focus, and the list scrolls to the focused one.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    QScroller::grabGesture(m_list->viewport(), QScroller::LeftMouseButtonGesture);
    // The rows are buttons: a press goes to them at once, not after the scroller's wait.
    QScrollerProperties scrolling = QScroller::scroller(m_list->viewport())->scrollerProperties();
    scrolling.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0);
    QScroller::scroller(m_list->viewport())->setScrollerProperties(scrolling);
    m_listWidget = new QWidget;
    m_listWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Holds no rows: its margins and spacing place the cards, which sit where their row is.
    m_rowsLayout = new QVBoxLayout(m_listWidget);
    m_list->setWidget(m_listWidget);
    m_viewStack->addWidget(m_list);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeVisibleRows(); });
    m_list->viewport()->installEventFilter(this);
    m_listWidget->installEventFilter(this);

    m_emptyPage = new QWidget(this);
    m_emptyPage->setObjectName(QStringLiteral("offlineEmptyPage"));
    auto* emptyLayout = new QVBoxLayout(m_emptyPage);
    emptyLayout->addStretch();
    auto* emptyLabel = new QLabel(ptxFirst(kPtxNoOfflineBookings), m_emptyPage);
    emptyLabel->setAlignment(Qt::AlignCenter);
    emptyLabel->setWordWrap(true);
    emptyLayout->addWidget(emptyLabel);
    emptyLayout->addStretch();
    m_backButton = new RiColoredButton(ptxSecond(kPtxSaveCancel, true), 5, 2, 1, m_emptyPage);
    m_backButton->setObjectName(QStringLiteral("offlineBackButton"));
    connect(m_backButton, &QPushButton::clicked, this, &BuchungOfflinePage::onBackButtonClicked);
    emptyLayout->addWidget(m_backButton);
    m_viewStack->addWidget(m_emptyPage);

    auto* bottom = new QHBoxLayout;
    m_deleteAllButton = new RiColoredButton(ptxSecond(kPtxSendAllDeleteAll, true), 2, 2, 1, this);
    m_deleteAllButton->setObjectName(QStringLiteral("offlineDeleteAllButton"));
    m_deleteAllButton->setProperty("actionID", int(DeleteAll));
    connect(m_deleteAllButton, &QPushButton::clicked, this, &BuchungOfflinePage::onButtonsClicked);
    bottom->addWidget(m_deleteAllButton);
    m_sendAllButton = new RiColoredButton(ptxFirst(kPtxSendAllDeleteAll), 5, 2, 1, this);
    m_sendAllButton->setObjectName(QStringLiteral("offlineSendAllButton"));
    m_sendAllButton->setProperty("actionID", int(SendAll));
    connect(m_sendAllButton, &QPushButton::clicked, this, &BuchungOfflinePage::onButtonsClicked);
    bottom->addWidget(m_sendAllButton);

    m_pageLayout->addLayout(m_viewStack, 999);
    m_pageLayout->addLayout(bottom, 0);
    setLayout(m_pageLayout);
    m_viewStack->setCurrentWidget(m_emptyPage);
    m_deleteAllButton->hide();
    m_sendAllButton->hide();
}

BuchungOfflinePage::~BuchungOfflinePage() = default;

// Null is allowed: refresh then logs that no booking object is set and shows the empty page. The
// page holds the object through a QPointer, which turns null when the object is destroyed, and
// does not own it.
void BuchungOfflinePage::setBuchung(Buchung* buchung)
{
    m_buchung = buchung;
    refresh();
}

// Built from the model's row; the entry is what the row's buttons act on.
RiCardView* BuchungOfflinePage::buildRow(const BuchungEntry& entry, int position)
{
    auto* card = new RiCardView(m_listWidget);
    card->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto* row = new QHBoxLayout;

    auto* text = new QLabel(position >= 0 ? m_model.rowText(position) : QString());
    text->setObjectName(QStringLiteral("offlineRowText"));
    text->setMinimumWidth(16);
    row->addWidget(text, 999, Qt::AlignLeft);

    struct Button
    {
        Action action;
        const char* icon;
        QString tip;
    };
    const Button buttons[] = {
        {DeleteEntry, "ic_delete_forever", ptxFirst(kPtxDeleteCorrectEntry)},
        {CorrectEntry, "ic_mode_edit", ptxSecond(kPtxDeleteCorrectEntry, true)},
        {SendEntry, "ic_phonelink_ring", ptxFirst(kPtxSendEntryLastPosition)},
    };
    for (const Button& kind : buttons) {
        auto* button = new QPushButton;
        button->setIcon(QIcon(RiPlatform::iconPath(QLatin1String(kind.icon))));
        button->setToolTip(kind.tip);
        // Icon-only: the tip names it, the row's text says which booking it acts on.
        button->setAccessibleName(kind.tip);
        button->setAccessibleDescription(text->text());
        button->setProperty("actionID", int(kind.action));
        button->setProperty("buchungIndex", position);
        button->setProperty("Transparent", QStringLiteral("true"));
        connect(button, &QPushButton::clicked, this, &BuchungOfflinePage::onButtonsClicked);
        row->addWidget(button, 0, Qt::AlignRight);
        m_shown.insert(button, entry);
    }
    card->addLayout(row);
    return card;
}

void BuchungOfflinePage::dropRow(RiCardView* card)
{
    // The card may hold the button whose click runs now (a send's wait): it goes when
    // control is back in the event loop.
    for (QPushButton* button : card->findChildren<QPushButton*>())
        m_shown.remove(button);
    card->hide();
    card->deleteLater();
}

void BuchungOfflinePage::dropAllRows()
{
    for (RiCardView* card : qAsConst(m_rows))
        dropRow(card);
    m_rows.clear();
}

void BuchungOfflinePage::layOutRows()
{
    // The heights of the two kinds of row, as the style draws them now.
    for (const bool sending : {false, true}) {
        BuchungEntry sample;
        sample.sending = sending;
        RiCardView* card = buildRow(sample, -1);
        card->findChild<QLabel*>()->setText(sending ? QStringLiteral("-\n-") : QStringLiteral("-"));
        card->ensurePolished();
        m_rowHeights[sending ? 1 : 0] = card->sizeHint().expandedTo(card->minimumSizeHint()).height();
        dropRow(card);
    }
    const QMargins margins = m_rowsLayout->contentsMargins();
    m_spacing = qMax(0, m_rowsLayout->spacing());
    const int count = m_model.rowCount();
    m_rowTops.resize(count + 1);
    int y = margins.top();
    for (int i = 0; i < count; ++i) {
        m_rowTops[i] = y;
        y += rowHeight(i) + m_spacing;
    }
    m_rowTops[count] = y;
    m_listWidget->setFixedHeight(count > 0 ? y - m_spacing + margins.bottom() : 0);
}

int BuchungOfflinePage::rowHeight(int row) const
{
    return m_rowHeights[m_model.entry(row).sending ? 1 : 0];
}

int BuchungOfflinePage::rowAt(int y) const
{
    const int count = m_model.rowCount();
    if (count == 0)
        return -1;
    const auto end = m_rowTops.constBegin() + count;
    const auto after = std::upper_bound(m_rowTops.constBegin(), end, y);
    return qBound(0, int(after - m_rowTops.constBegin()) - 1, count - 1);
}

void BuchungOfflinePage::placeVisibleRows()
{
    if (m_stale || !isVisible() || m_rowTops.size() != m_model.rowCount() + 1)
        return;
    if (m_model.rowCount() == 0) {
        dropAllRows();
        return;
    }
    // A viewport's height before and after the visible part: a scroll or a focus move
    // finds its cards there.
    const int top = m_list->verticalScrollBar()->value();
    // Before the list has its final size (just shown), the window's height stands in.
    const int height = qMax(1, qMax(m_list->viewport()->height(), window()->height()));
    const int first = rowAt(top - height);
    const int last = rowAt(top + 2 * height);
    // The card with the keyboard focus stays: dropping it would move the focus on, and
    // the list would scroll to wherever it went.
    QWidget* focus = QApplication::focusWidget();
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if ((it.key() < first || it.key() > last) && !it.value()->isAncestorOf(focus)) {
            dropRow(it.value());
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    const QMargins margins = m_rowsLayout->contentsMargins();
    const int width = qMax(0, m_listWidget->width() - margins.left() - margins.right());
    bool added = false;
    for (int i = first; i <= last; ++i) {
        RiCardView*& card = m_rows[i];
        if (!card) {
            card = buildRow(m_model.entry(i), i);
            added = true;
        }
        card->setGeometry(margins.left(), m_rowTops.at(i), width, rowHeight(i));
        card->show();
    }
    if (!added)
        return;
    // The rows are newer than the buttons below them: without this they would come
    // after "Send all" in the tab order.
    QList<QWidget*> chain;
    for (RiCardView* card : qAsConst(m_rows)) {
        const QList<QPushButton*> buttons = card->findChildren<QPushButton*>();
        for (QPushButton* button : buttons)
            chain.append(button);
    }
    chain << m_deleteAllButton << m_sendAllButton;
    for (int i = 1; i < chain.size(); ++i)
        setTabOrder(chain.at(i - 1), chain.at(i));
}

bool BuchungOfflinePage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && (watched == m_listWidget || watched == m_list->viewport()))
        placeVisibleRows();
    return AbstractPage::eventFilter(watched, event);
}

void BuchungOfflinePage::refresh()
{
    // Hidden, the page builds nothing: it is filled when it is shown.
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    m_stale = false;
    // A refresh may come from inside a row button's handler (a send's wait, a question):
    // old rows go when control is back in the event loop.
    dropAllRows();

    if (!m_buchung) {
        logLine(ptxFirst(kPtxBookingNotSet), 'F');
        m_model.reset(QList<BuchungEntry>(), m_listAnswers);
        m_rowTops.clear();
        m_viewStack->setCurrentWidget(m_emptyPage);
        m_deleteAllButton->hide();
        m_sendAllButton->hide();
        return;
    }

    QList<BuchungEntry> entries = m_buchung->queuedEntries();
    bool removed = false;
    // From the back, so that the positions still to remove stay valid.
    for (int i = entries.size() - 1; i >= 0; --i) {
        if (entries.at(i).request.size() < kShortestBooking) {
            logRemoved(QStringLiteral("ungültig, entfernt"), entries.at(i));
            m_buchung->removeAt(i);
            removed = true;
        }
    }
    if (removed)
        entries = m_buchung->queuedEntries();

    m_model.reset(entries, m_listAnswers);
    layOutRows();
    const bool any = m_model.rowCount() > 0;
    m_viewStack->setCurrentWidget(any ? static_cast<QWidget*>(m_list) : m_emptyPage);
    m_deleteAllButton->setVisible(any);
    m_sendAllButton->setVisible(any);
    // The list gets its size now, so the cards are placed where they will stay.
    m_pageLayout->activate();
    placeVisibleRows();
}

bool BuchungOfflinePage::event(QEvent* event)
{
    if (event->type() == QEvent::Show || (event->type() == QEvent::WindowActivate && isVisible()))
        refresh();
    return AbstractPage::event(event);
}

// Tries the stored position first and searches the queue only if another entry is there now. A
// button made for position 2 finds its booking at 1 once entry 0 is gone. The order matters for
// equal entries: with the same booking at 1 and 3, the button for 3 gets 3, where a search alone
// would give 1.
int BuchungOfflinePage::currentPosition(QObject* button) const
{
    const auto shown = m_shown.constFind(button);
    if (!m_buchung || shown == m_shown.constEnd())
        return -1;
    const int stated = button->property("buchungIndex").isValid() ? button->property("buchungIndex").toInt() : -1;
    if (stated >= 0 && m_buchung->entryAt(stated) == shown.value())
        return stated;
    return m_buchung->queuedEntries().indexOf(shown.value());
}

void BuchungOfflinePage::onButtonsClicked()
{
    // sender() is set only while a signal is being delivered, so a direct call of this slot does
    // nothing.
    QObject* button = sender();
    // Questions and sends run nested event loops: a click meanwhile would act on rows
    // that are about to change.
    if (!button || m_busy)
        return;
    const QVariant action = button->property("actionID");
    if (!action.isValid())
        return;
    BusyScope busy(m_busy);
    switch (action.toInt()) {
    case DeleteEntry:
        deleteOne(button);
        break;
    case CorrectEntry:
        showMessage(ptxFirst(kPtxFunctionNotUsable));
        break;
    case SendEntry:
        sendOne(button);
        break;
    case DeleteAll:
        deleteAll();
        break;
    case SendAll:
        sendAll();
        break;
    default:
        break;
    }
}

bool BuchungOfflinePage::confirmDeletion(const QString& buttonText)
{
    RiPlatform* platform = context().platform();
    return platform
        && platform->askQuestion(buttonText + QLatin1Char('?'), QStringLiteral("Ok"), QStringLiteral("Abbruch"));
}

void BuchungOfflinePage::deleteOne(QObject* button)
{
    // The booking has already left the queue: there is nothing to ask about, and the rows are out
    // of date.
    if (currentPosition(button) < 0) {
        refresh();
        return;
    }
    if (!confirmDeletion(ptxFirst(kPtxDeleteCorrectEntry)))
        return;
    // Looked up again: the queue may have changed while the question was open.
    const int position = currentPosition(button);
    if (position >= 0 && m_buchung) {
        logRemoved(QStringLiteral("gelöscht"), m_buchung->entryAt(position));
        m_buchung->removeAt(position);
    }
    refresh();
}

void BuchungOfflinePage::deleteAll()
{
    if (m_model.rowCount() == 0 || !m_buchung)
        return;
    if (!confirmDeletion(m_deleteAllButton->text()) || !m_buchung)
        return;
    for (const BuchungEntry& entry : m_buchung->queuedEntries())
        logRemoved(QStringLiteral("gelöscht"), entry);
    m_buchung->removeAll();
    refresh();
}

QString BuchungOfflinePage::bookingListAnswer(const BuchungEntry& entry)
{
    DMSL* dmsl = context().dmsl();
    if (!dmsl || !context().sercom() || !context().sercom()->isLoggedIn())
        return QString();
    const QByteArray digits = entry.request.mid(wire::kBookingTimeOffset, wire::kBookingTimeSize);
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(digits), QStringLiteral("yyyyMMddHHmmss"));
    if (!time.isValid())
        return QString();
    // The server's bookings of that day: a row with the booking's date and time says it
    // arrived.
    QString request = QStringLiteral("'LBUCH','$p','%1'").arg(time.toString(QStringLiteral("yyyyMMdd")));
    if (dmsl->dmshRead(request, QString()) != 0)
        return QString();
    const QString date = time.toString(QStringLiteral("dd.MM.yyyy"));
    const QString clock = time.toString(QStringLiteral("hh:mm:ss"));
    QMutexLocker locker(&dmsl->mutex());
    for (const QStringList& row : dmsl->rows()) {
        if (row.contains(date) && (row.contains(clock) || row.contains(clock.left(5))))
            return xtxFirst(kXtxBookingListAnswer);
    }
    return xtxSecond(kXtxBookingListAnswer);
}

void BuchungOfflinePage::sendOne(QObject* button)
{
    int position = currentPosition(button);
    if (position < 0 || !m_buchung) {
        refresh();
        return;
    }
    const BuchungEntry entry = m_buchung->entryAt(position);
    if (m_buchung->isPossiblyDelivered(position)) {
        // The request has nothing the server could tell a second copy by: the user
        // decides, with what the server's booking list says when it can be asked.
        const QString answer = bookingListAnswer(entry);
        m_listAnswers.insert(entry.request, answer);
        RiPlatform* platform = context().platform();
        const QString question
            = xtxSecond(kXtxPossiblyDelivered).arg(answer.isEmpty() ? QString() : answer + QLatin1Char(' '));
        if (!platform || !platform->askQuestion(question, QStringLiteral("Ok"), QStringLiteral("Abbruch"))) {
            refresh();
            return;
        }
        position = currentPosition(button);
        if (position < 0 || !m_buchung) {
            refresh();
            return;
        }
    }
    QString error;
    const int result = m_buchung->resend(position, error);
    if (result != 0)
        showMessage(ptxFirst(kPtxBookingSendError).arg(error.isEmpty() ? QString::number(result) : error));
    else
        refresh();
}

void BuchungOfflinePage::sendAll()
{
    if (m_model.rowCount() == 0 || !m_buchung)
        return;
    QString error;
    const int result = m_buchung->resendAll(error);
    if (result != 0)
        showMessage(ptxFirst(kPtxBookingsSendError).arg(error.isEmpty() ? QString::number(result) : error));
    else
        refresh();
}

void BuchungOfflinePage::showMessage(const QString& text)
{
    if (context().platform())
        context().platform()->showMessage(text, 1);
}

void BuchungOfflinePage::onBackButtonClicked()
{
    if (mainWindow())
        QCoreApplication::postEvent(mainWindow(), new QEvent(static_cast<QEvent::Type>(ACTION_HOME)));
}
