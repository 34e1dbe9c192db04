/*
 * Builds the correction form once, in the constructor: a column of date, time and icon fields over
 * a booking list and two buttons. After that the code here changes only the list, whose entries
 * are replaced as a whole on every fill from server rows. Neither button reads the fields: one
 * shows a message through the platform, the other posts an event to the main window. Where the
 * platform or the main window is missing, the click does nothing.
 */
#include "pages/buchungkorrekturpage.h"

#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "platform/riplatform.h"
#include "server/dmsl.h"
#include "ui/actionid.h"
#include "ui/appcontext.h"
#include "widgets/ricoloredbutton.h"
#include "widgets/riiconedit.h"

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

BuchungKorrekturPage::BuchungKorrekturPage(AppContext& context)
    : AbstractPage(context)
{
    setObjectName(QStringLiteral("correctionPage"));
    auto* layout = new QVBoxLayout;

    auto* form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);

    m_date = new QDateTimeEdit(this);
    m_date->setObjectName(QStringLiteral("correctionDate"));
    m_date->setCalendarPopup(true);
    // Needs the calendar popup switched on first: QDateTimeEdit refuses a calendar widget while it
    // is off.
    m_date->setCalendarWidget(new QCalendarWidget(m_date));
    m_date->setMinimumDate(QDate(1900, 1, 1));
    // Taken when the page is built; filling the list later does not move it.
    m_date->setDate(QDate::currentDate());
    m_date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    form->addRow(ptxFirst(kPtxDateOrder), m_date);

    m_from = new QTimeEdit(this);
    m_from->setObjectName(QStringLiteral("correctionFrom"));
    m_from->setDisplayFormat(QStringLiteral("hh:mm"));
    m_from->setTime(QTime(8, 0));
    form->addRow(ptxFirst(kPtxFromUntil), m_from);

    m_until = new QTimeEdit(this);
    m_until->setObjectName(QStringLiteral("correctionUntil"));
    m_until->setDisplayFormat(QStringLiteral("hh:mm"));
    m_until->setTime(QTime(16, 0));
    form->addRow(ptxSecond(kPtxFromUntil, true), m_until);

    m_timeType = new RiIconEdit(this);
    form->addRow(ptxFirst(kPtxTimeTypes), m_timeType);
    m_secondTimeType = new RiIconEdit(this);
    form->addRow(ptxFirst(kPtxTimeTypes), m_secondTimeType);
    m_order = new RiIconEdit(this);
    form->addRow(ptxSecond(kPtxDateOrder, true), m_order);
    layout->addLayout(form);

    m_serverNote = new QLabel(xtxFirst(kXtxCorrectionOnServer), this);
    m_serverNote->setObjectName(QStringLiteral("correctionServerNote"));
    m_serverNote->setWordWrap(true);
    m_serverNote->setProperty("Bold", true);
    layout->addWidget(m_serverNote);

    auto* bookingsCaption = new QLabel(ptxFirst(kPtxExistingBookings), this);
    layout->addWidget(bookingsCaption);

    m_bookings = new QListWidget(this);
    m_bookings->setObjectName(QStringLiteral("correctionBookings"));
    bookingsCaption->setBuddy(m_bookings);
    m_bookings->setAccessibleName(bookingsCaption->text());
    // Also feeds the minimum height below: 48 + 8 + both frame edges, so 58 pixels with a frame 1
    // pixel wide.
    m_bookings->setIconSize(QSize(48, 48));
    QFont font = m_bookings->font();
    font.setPixelSize(16);
    m_bookings->setFont(font);
    // Where the form's large fonts (a desktop at 150 %) leave little room in a small
    // window, the list gives it up down to one row and scrolls, not the form's fields.
    m_bookings->setMinimumHeight(m_bookings->iconSize().height() + 2 * m_bookings->frameWidth() + 8);
    layout->addWidget(m_bookings);

    auto* buttons = new QHBoxLayout;
    m_cancelButton = new RiColoredButton(ptxSecond(kPtxSaveCancel, true), 2, 2, 1, this);
    m_cancelButton->setObjectName(QStringLiteral("correctionCancelButton"));
    connect(m_cancelButton, &QPushButton::clicked, this, &BuchungKorrekturPage::onCancelButtonClicked);
    buttons->addWidget(m_cancelButton);
    m_saveButton = new RiColoredButton(ptxFirst(kPtxSaveCancel), 5, 2, 1, this);
    m_saveButton->setObjectName(QStringLiteral("correctionSaveButton"));
    connect(m_saveButton, &QPushButton::clicked, this, &BuchungKorrekturPage::onSaveButtonClicked);
    buttons->addWidget(m_saveButton);
    layout->addLayout(buttons);

    // The layouts were created without a parent; this call gives the page ownership of the whole
    // tree.
    setLayout(layout);
}

BuchungKorrekturPage::~BuchungKorrekturPage() = default;

// A null reply leaves the list as it was, whereas a reply without rows replaces it with the notice
// entry.
void BuchungKorrekturPage::fill(DMSL* dmsl)
{
    if (dmsl)
        fill(dmsl->rows());
}

void BuchungKorrekturPage::fill(const QList<QStringList>& rows)
{
    // Deletes the old items, so no pointer to one may be kept across a fill.
    m_bookings->clear();
    for (const QStringList& row : rows) {
        QStringList cells;
        // Blank cells are skipped, so a part's place in the text does not tell its column: "08:00
        // ", "", "A" becomes "08:00 · A".
        for (const QString& cell : row) {
            if (!cell.trimmed().isEmpty())
                cells.append(cell.trimmed());
        }
        // Added even when all cells were blank, which keeps list positions equal to row positions.
        m_bookings->addItem(cells.join(QStringLiteral(" · ")));
    }
    if (rows.isEmpty()) {
        // Not a booking: nothing to choose.
        auto* none = new QListWidgetItem(xtxSecond(kXtxCorrectionOnServer), m_bookings);
        // Leaving out Qt::ItemIsSelectable prevents selection, while enabled keeps the text from
        // being greyed.
        none->setFlags(Qt::ItemIsEnabled);
    }
}

void BuchungKorrekturPage::onSaveButtonClicked()
{
    if (context().platform())
        context().platform()->showMessage(ptxFirst(kPtxFunctionNotUsable), 1);
}

void BuchungKorrekturPage::onCancelButtonClicked()
{
    // The event must be on the heap, as the queue deletes it after delivery; posting lets this
    // click handler return before the main window acts.
    if (mainWindow())
        QCoreApplication::postEvent(mainWindow(), new QEvent(static_cast<QEvent::Type>(ACTION_HOME)));
}
