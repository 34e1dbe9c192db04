/*
 * Shows a server reply as a table or as one card per row, and offers calls to the numbers in it. A
 * fill drops what the last reply left behind, fills the table at once and keeps headers and rows,
 * from which the cards are built later in batches. Both views share one search: in the table it
 * highlights rows and steps from hit to hit, on the cards it hides those that don't match. Since
 * the state of a search belongs to one view, changing views runs it afresh. The chosen view is
 * stored when the page is destroyed and restored when one is made.
 */
#include "pages/anwesendetablepage.h"
#include "core/catalogids.h"
#include "core/xtextids.h"

#include "core/textcatalog.h"
#include "data/settingskeys.h"
#include "platform/riplatform.h"
#include "server/dmsl.h"
#include "ui/actionid.h"
#include "ui/appcontext.h"
#include "widgets/ricardview.h"
#include "widgets/riiconedit.h"
#include "widgets/rilabel.h"
#include "widgets/ritablewidget.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayoutItem>
#include <QMutexLocker>
#include <QScrollArea>
#include <QScroller>
#include <QSettings>
#include <QStackedLayout>
#include <QStringListModel>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Cards built at once and per event-loop turn after that.
constexpr int kCardBatch = 20;

// The comparison is exact, so a header that differs in case or carries an extra blank is not taken
// for a status column and its rows stay uncoloured.
bool isStatusHeader(const QString& header)
{
    return header == ptxFirst(kPtxTypeStatus) || header == ptxSecond(kPtxTypeStatus, true);
}

} // namespace

// The order matters towards the end: loadIcons() walks the search field and the toolbar buttons,
// and setView() uses the stack, the card layout and the timer, so these must exist first.
AnwesendeTablePage::AnwesendeTablePage(AppContext& context)
    : AbstractPage(context)
{
    setObjectName(QStringLiteral("anwesendeTablePage"));

    m_titleLabel = new QLabel(ptxFirst(kPtxTitleMissing), this);
    m_titleLabel->setObjectName(QStringLiteral("attendeesTitle"));
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    // The title comes from the server.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setProperty("Bold", QStringLiteral("true"));

    m_searchField = new RiIconEdit(this);
    m_searchField->setObjectName(QStringLiteral("attendeesSearch"));
    m_searchField->setAccessibleName(xtxSecond(kXtxMenuSearch));

    // The filter lets the page see the Return key's release in the field, which repeats the search
    // for the text already there.
    m_searchField->installEventFilter(this);
    // Unlike textChanged, textEdited is not emitted when the program sets the text, so a setText()
    // on the field starts no search.
    connect(m_searchField, &QLineEdit::textEdited, this, &AnwesendeTablePage::onSearchTextChanged);
    connect(m_searchField, &RiIconEdit::iconClick, this, &AnwesendeTablePage::onSearchTextIconClicked);

    m_table = new RiTableWidget(this);
    m_table->setObjectName(QStringLiteral("attendeesTable"));
    m_table->setAccessibleName(ptxFirst(kPtxAttendeesVideo));
    connect(m_table->table(), &QTableWidget::cellClicked, this, &AnwesendeTablePage::onCellClicked);

    m_cardArea = new QScrollArea(this);
    // Focusable for the keys that scroll the cards; named like the view.
    m_cardArea->setAccessibleName(ptxFirst(kPtxCardsView));
    m_cardArea->setObjectName(QStringLiteral("attendeesCards"));
    m_cardArea->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_cardArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cardArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_cardArea->setWidgetResizable(true);
    m_cardArea->setFrameShape(QFrame::NoFrame);
    // With both scroll bars switched off, dragging with the left button is a way to scroll the
    // cards besides the keys and the wheel.
    QScroller::grabGesture(m_cardArea->viewport(), QScroller::LeftMouseButtonGesture);
    auto* cardWidget = new QWidget;
    cardWidget->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_cardLayout = new QVBoxLayout(cardWidget);
    // At least as tall as the cards before it is laid out: laid out in its old height
    // first, each new batch would squeeze, move and size every card before it.
    m_cardLayout->setSizeConstraint(QLayout::SetMinimumSize);
    // The filler has to stay the last item of the layout. buildCards() takes it out and puts it
    // back behind each new batch.
    m_filler = new QFrame(cardWidget);
    m_cardLayout->addWidget(m_filler);
    // The scroll area takes ownership of cardWidget, which was made without a parent.
    m_cardArea->setWidget(cardWidget);

    // Fires once, as soon as the event loop is reached again. buildCards() starts it anew while
    // rows are left, so input and painting get their turn between batches.
    m_cardTimer = new QTimer(this);
    m_cardTimer->setSingleShot(true);
    m_cardTimer->setInterval(0);
    connect(m_cardTimer, &QTimer::timeout, this, [this]() { buildCards(kCardBatch); });

    // Instead of either view while the reply has nothing to show.
    m_emptyLabel = new QLabel(xtxFirst(kXtxEmptyList), this);
    m_emptyLabel->setObjectName(QStringLiteral("attendeesEmpty"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setWordWrap(true);

    m_viewStack = new QStackedLayout;
    // The order of these calls fixes the stack's indices: the table must be 0 and the cards 1, as
    // in the View enumeration, and the notice 2, as in kEmptyIndex, because showCurrentView()
    // passes those values straight on.
    m_viewStack->addWidget(m_table);
    m_viewStack->addWidget(m_cardArea);
    m_viewStack->addWidget(m_emptyLabel);

    m_navigationBar = new QToolBar(this);
    m_navigationBar->setObjectName(QStringLiteral("NavigationBar"));
    m_navigationBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_navigationBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_navigationBar->setProperty("NavigationBar", true);
    m_navigationBar->setProperty("BorderRadius", true);
    addNavigationButton(
        ptxSecond(kPtxAppName, true), QStringLiteral(":tev.png"), ptxSecond(kPtxVersionStartPage, true), -1);
    addNavigationButton(
        ptxFirst(kPtxTableView), QStringLiteral("ic_view_column"), ptxSecond(kPtxTableView, true), TableView);
    addNavigationButton(
        ptxFirst(kPtxCardsView), QStringLiteral("ic_view_agenda"), ptxSecond(kPtxCardsView, true), CardView);

    auto* layout = new QVBoxLayout;
    // Title and search field stretch along their rows; the height goes to the views.
    m_titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_searchField);
    layout->addLayout(m_viewStack, 999);
    layout->addWidget(m_navigationBar);
    setLayout(layout);
    loadIcons();

    // Anything but a readable 1 gives the table: a missing value reads as 0, and text that is no
    // number or a stray 7 ends there too. No reply has been filled in yet, so the stack shows the
    // empty notice whichever view is chosen.
    bool ok = false;
    const int stored = QSettings().value(SettingsKeys::attendeesView, 0).toInt(&ok);
    setView(ok && stored == CardView ? CardView : TableView);
}

AnwesendeTablePage::~AnwesendeTablePage()
{
    QSettings().setValue(SettingsKeys::attendeesView, m_view);
}

// The button carries its icon name and action as properties. loadIcons() reads the name each time
// the theme changes, and one click slot serves all buttons by reading the action, where -1 means
// home.
void AnwesendeTablePage::addNavigationButton(const QString& text,
                                             const QString& iconName,
                                             const QString& toolTip,
                                             int actionId)
{
    auto* button = new QToolButton(m_navigationBar);
    button->setText(text);
    button->setProperty("iconName", iconName);
    button->setToolTip(toolTip);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    button->setProperty("actionID", actionId);
    connect(button, &QToolButton::clicked, this, &AnwesendeTablePage::onPageBarToolButtonClicked);
    m_navigationBar->addWidget(button);
}

RiPlatform* AnwesendeTablePage::platform() const
{
    return context().platform();
}

bool AnwesendeTablePage::isDark() const
{
    // Without a platform the light colours are used.
    RiPlatform* p = platform();
    return p && p->isDarkTheme();
}

void AnwesendeTablePage::fill(DMSL* dmsl)
{
    if (!dmsl)
        return;
    fill(dmsl->replyTitle(), dmsl->columnNames(), dmsl->rows());
}

void AnwesendeTablePage::fillFromLastReply()
{
    DMSL* dmsl = context().dmsl();
    if (!dmsl)
        return;
    // The list family fills its reply only under this lock.
    QMutexLocker lock(&dmsl->mutex());
    // The lock is held until this call returns, so title, headers and rows belong to the same
    // reply. The overload called here takes no lock itself.
    fill(dmsl);
}

void AnwesendeTablePage::fill(const QString& title, const QStringList& headers, const QList<QStringList>& rows)
{
    // Cards of the previous reply may have a click handler on the stack (a call question
    // runs a nested event loop): they go later.
    m_cardLayout->removeWidget(m_filler);
    for (RiCardBatch* batch : m_cardArea->widget()->findChildren<RiCardBatch*>(QString(), Qt::FindDirectChildrenOnly)) {
        m_cardLayout->removeWidget(batch);
        batch->hide();
        batch->deleteLater();
    }
    // The pointers go now although the cards live until their deferred deletion, so a later search
    // can't reach a card of the old reply. buildCards() also takes the size of this list as the
    // next row to build, which must be 0 again.
    m_cards.clear();
    m_cardsBuilt = false;
    // A batch still due from the previous reply must not run into the new one.
    m_cardTimer->stop();
    m_cardFilter.clear();

    m_table->clear();
    // Clearing keeps the grid; an empty reply must not show the last one's as blank cells.
    m_table->setRowCount(0);
    m_table->setColumnCount(0);
    // The hits pointed into the table just cleared.
    m_hits.clear();
    m_hitIndex = 0;
    m_found = false;
    m_lastSearch.clear();
    m_statusColumn = -1;
    m_phoneColumn = -1;

    // The field lets go of the completer before its deletion is scheduled, so it can't complete
    // from the old reply's words in between.
    m_searchField->setCompleter(nullptr);
    if (m_completer) {
        m_completionWords.clear();
        m_completer->deleteLater();
        m_completer = nullptr;
    }

    m_titleLabel->setText(title);
    // Kept as members because cards are built from them after this method has returned, by the
    // timer, by a change of view or by cards().
    m_headers = headers;
    // Without headers there is nothing to show in a row.
    m_rows = headers.isEmpty() ? QList<QStringList>() : rows;

    // Sizing the columns to their contents after every cell makes a fill slow; they are
    // sized once at the end.
    QHeaderView* header = m_table->table()->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    if (!rows.isEmpty()) {
        m_table->setColumnCount(headers.size());
        m_table->setRowCount(rows.size());
        m_table->setHorizontalHeaderLabels(headers);
        for (int j = 0; j < headers.size(); ++j) {
            if (isStatusHeader(headers.at(j))) {
                m_statusColumn = j;
                break;
            }
        }
        const QString phone = ptxFirst(kPtxPhone);
        m_phoneColumn = headers.indexOf(phone);
        for (int i = 0; i < m_rows.size(); ++i) {
            const QStringList& row = m_rows.at(i);
            for (int j = 0; j < headers.size(); ++j) {
                // value() gives an empty string past the end of a short row, where at() would be
                // out of range.
                const QString cell = row.value(j);
                // The search field completes from the phone and name cells. A text found in two
                // rows is listed twice.
                if (headers.at(j) == phone || headers.at(j) == QLatin1String("Name"))
                    m_completionWords.append(cell);
                auto* item = new QTableWidgetItem(cell);
                // Setting just this flag leaves out Qt::ItemIsEditable, so the server's data can't
                // be edited in place.
                item->setFlags(Qt::ItemIsSelectable);
                m_table->setItem(i, j, item);
            }
        }
    }
    // Needs the cells and m_statusColumn from above, as the colour is taken from the text in that
    // column.
    colourRowsByStatus();
    m_table->table()->resizeColumnsToContents();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);

    m_completer = new QCompleter(new QStringListModel(m_completionWords), this);
    // A QCompleter doesn't take over a model that has no parent. Made its child, the model is
    // deleted together with the completer at the next fill.
    m_completer->model()->setParent(m_completer);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setCompletionMode(QCompleter::InlineCompletion);
    m_searchField->setCompleter(m_completer);

    // In the table view the cards wait until setView() or cards() asks for them, and just the
    // filler goes back into the layout.
    if (m_view == CardView)
        buildCards(kCardBatch);
    else
        m_cardLayout->addWidget(m_filler);
    showCurrentView();
}

bool AnwesendeTablePage::isEmpty() const
{
    // Goes by m_rows, not by the table's row count: a reply with rows but no headers sets that
    // count above 0 and still has nothing to show.
    return m_rows.isEmpty();
}

void AnwesendeTablePage::showCurrentView()
{
    m_viewStack->setCurrentIndex(isEmpty() ? kEmptyIndex : m_view);
}

const QList<RiCardView*>& AnwesendeTablePage::cards()
{
    // Builds whatever is missing in one go, so the caller gets one card per row, in row order,
    // with those hidden by a search included.
    buildCards(-1);
    return m_cards;
}

// A card holds a dozen widgets per row, so the cards of a reply are only built when
// they are first needed: a screenful at once, the rest in batches from the event loop.
void AnwesendeTablePage::buildCards(int count)
{
    if (m_cardsBuilt)
        return;
    // m_cards.size() is also the index of the first row without a card. With 45 rows and a count
    // of 20, successive calls stop at 20, 40 and 45; a negative count goes straight to 45.
    const int end = count < 0 ? m_rows.size() : qMin(m_rows.size(), m_cards.size() + count);
    // Made out of sight and laid out on its own, so that a batch costs the same
    // however many cards came before it.
    auto* batch = new RiCardBatch(m_cardLayout->spacing());
    m_cardLayout->removeWidget(m_filler);
    const QString phone = ptxFirst(kPtxPhone);
    const QString caption = QStringLiteral(": ");
    for (int i = m_cards.size(); i < end; ++i) {
        const QStringList& row = m_rows.at(i);
        auto* card = new RiCardView(batch);
        card->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
        card->setMinimumPolicy(true);
        // Set at the phone column and not reset, so it holds for the columns after it too. With
        // the headers Name, Phone and Mobile, Name gets -1 and the other two get phoneActionId,
        // the same columns onCellClicked() accepts.
        int actionId = -1;
        for (int j = 0; j < m_headers.size(); ++j) {
            const QString& header = m_headers.at(j);
            const QString cell = row.value(j);
            if (isStatusHeader(header))
                card->setProperty("Status", cell);
            if (header == phone)
                actionId = phoneActionId;
            card->addEntry(header + caption, cell, actionId);
        }
        // Server texts are shown as they are, never as markup.
        for (RiLabel* label : card->findChildren<RiLabel*>())
            label->setTextFormat(Qt::PlainText);
        // A card built after a search follows it.
        if (!m_cardFilter.isEmpty() && !cardContains(card, m_cardFilter))
            card->hide();
        m_cards.append(card);
        batch->addCard(card);
        connect(card, &RiCardView::clicked, this, &AnwesendeTablePage::onClicked);
    }
    // Adding the batch to the layout makes it a direct child of the card widget, which is where
    // fill() and showCards() look for batches. The cards are children of their batch and are
    // deleted with it.
    m_cardLayout->addWidget(batch);
    m_cardLayout->addWidget(m_filler);
    batch->followCards();
    // A reply without rows counts as built after one empty batch, so the timer isn't started for
    // it.
    m_cardsBuilt = m_cards.size() >= m_rows.size();
    if (m_cardsBuilt)
        m_cardTimer->stop();
    else
        m_cardTimer->start();
}

// Sets the background of each cell anew, from the row's status or to none. That makes it the way
// to wipe an earlier search's highlight as well as to colour a fresh table.
void AnwesendeTablePage::colourRowsByStatus()
{
    const bool dark = isDark();
    const int columns = m_table->columnCount();
    for (int i = 0; i < m_table->rowCount(); ++i) {
        QColor colour;
        if (m_statusColumn >= 0) {
            if (const QTableWidgetItem* status = m_table->item(i, m_statusColumn))
                colour = RiTableWidget::statusColor(status->text(), dark);
        }
        // Rows of any other state lose a search's highlight too.
        const QBrush brush = colour.isValid() ? QBrush(colour) : QBrush();
        for (int j = 0; j < columns; ++j) {
            if (QTableWidgetItem* item = m_table->item(i, j))
                item->setBackground(brush);
        }
    }
}

void AnwesendeTablePage::setView(int view)
{
    if (view == -1) {
        // The event is posted, not sent, so the main window acts on it after this call has
        // returned to the event loop. The queue owns the event and deletes it.
        if (mainWindow())
            QCoreApplication::postEvent(mainWindow(), new QEvent(static_cast<QEvent::Type>(ACTION_HOME)));
        return;
    }
    if (view != TableView && view != CardView)
        return;
    const int before = m_view;
    // Puts a first batch in place before the stack turns to the cards. If some cards exist
    // already, this adds the next 20.
    if (view == CardView)
        buildCards(kCardBatch);
    m_view = view;
    showCurrentView();
    if (view == before)
        return;
    if (!m_searchField->text().isEmpty()) {
        // Hits and card filter belong to the view that was searched. With the last text forgotten,
        // the same text counts as new; otherwise the cards would stay unfiltered and the table
        // would merely step to its next hit.
        m_lastSearch.clear();
        search(m_searchField->text());
    }
}

void AnwesendeTablePage::onPageBarToolButtonClicked(bool)
{
    // The action is read from the clicked button, so a direct call of this slot, which has no
    // sender, does nothing.
    QObject* button = sender();
    if (!button)
        return;
    bool ok = false;
    const int view = button->property("actionID").toInt(&ok);
    if (ok)
        setView(view);
    // The next search counts as new even if the view stayed the same, and starts again at the
    // first hit.
    m_lastSearch.clear();
    if (pageLayout())
        pageLayout()->update();
}

// Looks through the rows of the card's layout for a RiLabel whose text contains the given one,
// ignoring case. Items that are not layouts, and widgets of another kind, are passed over.
bool AnwesendeTablePage::cardContains(const RiCardView* card, const QString& text)
{
    for (int i = 0; i < card->itemCount(); ++i) {
        QLayoutItem* item = card->itemAt(i);
        QLayout* row = item ? item->layout() : nullptr;
        if (!row)
            continue;
        for (int k = 0; k < row->count(); ++k) {
            auto* label = qobject_cast<RiLabel*>(row->itemAt(k)->widget());
            if (label && label->text().contains(text, Qt::CaseInsensitive))
                return true;
        }
    }
    return false;
}

// Only the cards whose visibility changes are touched, out of sight, so that the card
// layout runs once.
void AnwesendeTablePage::showCards(const QString& text)
{
    // Remembered for cards that don't exist yet: buildCards() applies it to each card it makes
    // later.
    m_cardFilter = text;
    QWidget* cardWidget = m_cardArea->widget();
    cardWidget->setUpdatesEnabled(false);
    for (RiCardView* card : qAsConst(m_cards)) {
        const bool shown = text.isEmpty() || cardContains(card, text);
        // isVisibleTo() tells whether the card would show if the card widget did. isVisible()
        // would be false for every card while the stack shows another page.
        if (card->isVisibleTo(cardWidget) != shown)
            card->setVisible(shown);
    }
    for (RiCardBatch* batch : cardWidget->findChildren<RiCardBatch*>(QString(), Qt::FindDirectChildrenOnly))
        batch->followCards();
    cardWidget->setUpdatesEnabled(true);
}

// A new text searches from scratch, while the same text again moves on to the next hit in the
// table and changes nothing on the cards. An empty text brings hidden cards back when the card
// view is active.
void AnwesendeTablePage::search(const QString& text)
{
    if (text.isEmpty()) {
        if (m_view == CardView)
            showCards(QString());
        m_lastSearch.clear();
        update();
        return;
    }
    const bool fresh = text != m_lastSearch;
    if (fresh) {
        m_found = false;
        m_lastSearch = text;
    }
    if (m_view == TableView) {
        if (fresh) {
            m_hitIndex = 0;
            m_hits.clear();
            // Restores the status colours first, so rows highlighted for the previous text don't
            // stay marked beside the new hits.
            colourRowsByStatus();
            const QBrush highlight(RiTableWidget::highlightColor(isDark()));
            const QList<QTableWidgetItem*> found = m_table->findItems(text, Qt::MatchContains);
            // The whole row is highlighted, but each matching cell is a hit of its own: a row with
            // two matches is visited twice when stepping through.
            for (QTableWidgetItem* item : found) {
                const int row = item->row();
                for (int j = 0; j < m_table->columnCount(); ++j) {
                    if (QTableWidgetItem* cell = m_table->item(row, j))
                        cell->setBackground(highlight);
                }
                m_found = true;
                m_hits.append(item);
            }
        }
        if (m_found && !m_hits.isEmpty()) {
            // Wraps round after the last hit. With three hits, the first search scrolls to hit 0
            // and repeats go to 1, 2 and then 0 again.
            if (m_hitIndex >= m_hits.size())
                m_hitIndex = 0;
            m_table->scrollToItem(m_hits.at(m_hitIndex), QAbstractItemView::PositionAtCenter);
            ++m_hitIndex;
        }
    } else if (fresh) {
        showCards(text);
    }
    update();
}

void AnwesendeTablePage::onSearchTextChanged(const QString& text)
{
    search(text);
}

void AnwesendeTablePage::onSearchTextIconClicked()
{
    search(m_searchField->text());
}

void AnwesendeTablePage::onClicked(QObject* o)
{
    // A label without the property reads as 0, which is not phoneActionId, so a click on it offers
    // no call.
    auto* label = qobject_cast<QLabel*>(o);
    if (!label || label->property("actionID").toInt() != phoneActionId)
        return;
    if (RiPlatform* p = platform())
        p->offerCall(label->text());
}

// In the table as on the cards: the phone column and those after it offer their numbers.
void AnwesendeTablePage::onCellClicked(int row, int column)
{
    // The first test is needed: with no phone column the index is -1, no column is below that, and
    // every cell would offer a call. With the phone column at 2, columns 0 and 1 are ignored.
    if (m_phoneColumn < 0 || column < m_phoneColumn)
        return;
    const QTableWidgetItem* item = m_table->item(row, column);
    RiPlatform* p = platform();
    if (item && p)
        p->offerCall(item->text());
}

bool AnwesendeTablePage::event(QEvent* event)
{
    // A theme change applies a new style sheet; the icons follow its set.
    if (event->type() == QEvent::StyleChange)
        loadIcons();
    return AbstractPage::event(event);
}

void AnwesendeTablePage::loadIcons()
{
    m_searchField->setIcon(QIcon(RiPlatform::iconPath(QStringLiteral("ic_search"))));
    const QList<QToolButton*> buttons = m_navigationBar->findChildren<QToolButton*>();
    for (QToolButton* button : buttons) {
        // A name starting with a colon is a resource path and is used as it is, the same in every
        // theme; other names are looked up through RiPlatform. Buttons without a name, such as the
        // toolbar's own extension button, are left alone.
        const QString name = button->property("iconName").toString();
        if (!name.isEmpty())
            button->setIcon(QIcon(name.startsWith(QLatin1Char(':')) ? name : RiPlatform::iconPath(name)));
    }
}

bool AnwesendeTablePage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_searchField && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Enter is the one on the keypad. The event is passed on below in either case, so the
        // base class still gets to see it.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            search(m_searchField->text());
    }
    return AbstractPage::eventFilter(watched, event);
}

void AnwesendeTablePage::paintEvent(QPaintEvent* event)
{
    AbstractPage::paintEvent(event);
}
