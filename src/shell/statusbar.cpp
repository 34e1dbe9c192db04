/*
 * Turns a status record of fixed-width fields into seven captioned values, and shows below them
 * the connection, position and transfer indicators and a passing message line. showStatus formats
 * the fields, hands the presence code to the style sheets through setPresence, fills the labels
 * and rebuilds the overview popup from the same values; a null record switches the band to its
 * offline look. A mouse release asks for a fresh record, while a double click or Return opens the
 * popup. The text of the first column doubles as state: it tells whether a change must be
 * announced and whether the overview may open.
 */
#include "shell/statusbar.h"
#include "core/catalogids.h"
#include "core/xtextids.h"

#include "core/textcatalog.h"
#include "platform/riplatform.h"
#include "server/sercom.h"
#include "ui/appcontext.h"
#include "widgets/riaccessible.h"

#include <QDialog>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScroller>
#include <QStyle>
#include <QTextCodec>
#include <QVBoxLayout>

#include <limits>

namespace {

// Captions, value labels, the list in showStatus and the popup rows are indexed by the same column
// number, so a new column has to be added to each of them in the same position.
constexpr int kColumns = 7;
const char kNoValue[] = " - ";

// Catalog entries of the column captions: (entry, second text).
constexpr struct
{
    int entry;
    bool second;
} kCaptions[kColumns] = {{133, false}, {133, true}, {134, false}, {134, true}, {135, false}, {135, true}, {136, true}};

QString caption(int column)
{
    const auto& c = kCaptions[column];
    return c.second ? ptxSecond(c.entry, true) : ptxFirst(c.entry);
}

// True for an empty array too, which is why the callers compare the length first.
bool allDigits(const QByteArray& bytes)
{
    for (char c : bytes)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// YYYYMMDD as DD.MM.YYYY; anything else as the text it is.
QString dateText(const QByteArray& record, int offset)
{
    const QByteArray raw = wire::rawField(record, offset, wire::kDateFieldSize);
    // Length and digits are checked, not the calendar: eight zeros come out as 00.00.0000.
    if (raw.size() == wire::kDateFieldSize && allDigits(raw))
        return QString::fromLatin1(raw.mid(6, 2) + '.' + raw.mid(4, 2) + '.' + raw.left(4));
    return statusRecordText(record, offset, wire::kDateFieldSize);
}

// Four digits such as 0742 become 07:42. Other content is shown as the text it is, and the range
// of hour and minute is not looked at here.
QString timeText(const QByteArray& record, int offset)
{
    const QByteArray raw = wire::rawField(record, offset, wire::kTimeFieldSize);
    if (raw.size() == wire::kTimeFieldSize && allDigits(raw))
        return QString::fromLatin1(raw.left(2) + ':' + raw.mid(2, 2));
    return statusRecordText(record, offset, wire::kTimeFieldSize);
}

// Two characters, kept as they are: the presence code "I " ends in a space.
QString codeText(const QByteArray& record, int offset)
{
    return QString::fromLatin1(wire::textField(record, offset, 2));
}

// Hours of the band's columns: at least two digits, a negative value as "-" and its digits.
QString hoursText(qint64 hours)
{
    // 5 becomes "05" and 123 stays "123", but -3 becomes "-3" without padding.
    if (hours < 0)
        return QLatin1Char('-') + QString::number(-hours);
    return QString::number(hours).rightJustified(2, QLatin1Char('0'));
}

// The part after the colon is hundredths of an hour, not minutes: 1:30 on a clock is written
// 01:50.
QString hoursAndHundredths(const QString& hours, qint64 hundredths)
{
    return hours + QLatin1Char(':') + QString::number(hundredths).rightJustified(2, QLatin1Char('0'));
}

// Style sheet rules that select on a property or object name are matched when a widget is
// polished, so changing either has no visible effect until this runs.
void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

QPushButton* indicator(const char* objectName, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setIconSize(QSize(24, 24));
    button->setProperty("Transparent", true);
    // Keeps the indicators out of the tab order; they display a state and have no click handler.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// Reads a padded text field whose encoding is not marked: UTF-8 is tried first, and Latin-1 is the
// fallback, which can represent every byte.
QString statusRecordText(const QByteArray& record, int offset, int width)
{
    QByteArray bytes = wire::textField(record, offset, width);
    // Strips trailing blanks, zero bytes and control characters. Without the unsigned cast, bytes
    // above 127 would be negative where char is signed, and a Latin-1 umlaut at the end would be
    // cut off too.
    while (!bytes.isEmpty() && static_cast<unsigned char>(bytes.back()) <= 32)
        bytes.chop(1);
    QTextCodec::ConverterState state;
    // 106 is the registered number of UTF-8. The state reports invalid bytes as well as a
    // character cut off by the end of the field; either one sends the whole field to Latin-1.
    const QString utf8 = QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return utf8;
    return QString::fromLatin1(bytes);
}

// Time since the last change, as hours and hundredths. From 08:00 to 16:45 are 525 minutes: 8
// hours, and 45 * 5 / 3 = 75, so "08:75".
QString statusPresentText(const QByteArray& record, const QDateTime& now)
{
    const QByteArray time = wire::rawField(record, wire::kStatusLastChangeTimeOffset, wire::kTimeFieldSize);
    if (time.size() != wire::kTimeFieldSize || !allDigits(time))
        return QLatin1String(kNoValue);
    const int hour = time.left(2).toInt();
    const int minute = time.mid(2, 2).toInt();
    // Four digits can still be no time of day, such as 2460; those show the dash instead of a
    // wrong duration.
    if (hour > 23 || minute > 59)
        return QLatin1String(kNoValue);

    // Whole days since the record's date keep a presence running across midnight; a
    // record without a readable date counts as today.
    const QDate date = QDate::fromString(
        QString::fromLatin1(wire::rawField(record, wire::kStatusLastChangeDateOffset, wire::kDateFieldSize)),
        QStringLiteral("yyyyMMdd"));
    // Calendar days, not spans of 24 hours: from 23:59 to 00:01 counts as one day, and 1440 + 1 -
    // 1439 leaves the correct 2 minutes.
    const qint64 days = date.isValid() ? date.daysTo(now.date()) : 0;

    // Counted in whole minutes first, so that the hundredths follow the minutes
    // (59 minutes are 00:98, 60 are 01:00). A change later than the local clock (a clock
    // behind the server's) counts as no time present yet.
    const qint64 minutes
        = qMax<qint64>(0, days * 24 * 60 + now.time().hour() * 60 + now.time().minute() - (hour * 60 + minute));
    return hoursAndHundredths(hoursText(minutes / 60), (minutes % 60) * 5 / 3);
}

// Formats a signed balance: 125 minutes give "02:08", -90 give "-1:50" and -30 give "-00:50".
QString statusBalanceText(qint32 minutes)
{
    // Widened first because the smallest 32-bit value has no positive counterpart for qAbs.
    const qint64 value = minutes;
    // Integer division truncates toward zero, so the hours carry the sign and the remainder is
    // taken from the absolute value.
    const qint64 hours = value / 60;
    const qint64 hundredths = (qAbs(value) % 60) * 5 / 3;
    // Under an hour the hour part is 0 and would lose the sign.
    const QString hourPart = (value < 0 && hours == 0) ? QStringLiteral("-00") : hoursText(hours);
    return hoursAndHundredths(hourPart, hundredths);
}

StatusBar::StatusBar(AppContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_now([] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("statusBar"));
    // A QWidget subclass paints a style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground, true);

    // The timer is a member and also a child object. Members are destroyed before the base class
    // deletes its children, so it has left the child list by then and is not deleted twice.
    m_messageTimer.setParent(this);
    m_messageTimer.setObjectName(QStringLiteral("statusMessageTimer"));
    m_messageTimer.setSingleShot(true);
    m_messageTimer.setInterval(2000);
    connect(&m_messageTimer, &QTimer::timeout, this, &StatusBar::onStatusBarTimeout);

    // Row 0 holds the scrolling columns, row 1 the indicators and row 2 the message line.
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(0);

    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("statusContent"));
    m_content->setProperty("BorderRadius", true);
    m_content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* columns = new QHBoxLayout(m_content);
    for (int i = 0; i < kColumns; ++i) {
        if (i > 0) {
            auto* separator = new QFrame(m_content);
            separator->setFrameShape(QFrame::VLine);
            separator->setFrameShadow(QFrame::Sunken);
            columns->addWidget(separator);
        }
        auto* column = new QVBoxLayout;
        m_captions[i] = new QLabel(caption(i), m_content);
        m_captions[i]->setObjectName(QStringLiteral("statusCaption%1").arg(i + 1));
        m_values[i] = new QLabel(m_content);
        m_values[i]->setObjectName(QStringLiteral("statusValue%1").arg(i + 1));
        // A screen reader reads the value with its caption.
        m_values[i]->setAccessibleDescription(m_captions[i]->text());
        m_captions[i]->setBuddy(m_values[i]);
        column->addWidget(m_captions[i]);
        column->addWidget(m_values[i]);
        columns->addLayout(column);
    }
    // Stands in until the first call of showStatus. It differs from the offline caption, so before
    // a first record it is the empty popup form that keeps showOverview from opening.
    m_values[0]->setText(QStringLiteral("\t\t\t\t\t"));

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("statusScrollArea"));
    m_scrollArea->setAccessibleName(ptxFirst(kPtxOverview));
    m_scrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // With both scroll bars off, columns that do not fit are reached by dragging, which the
    // scroller gesture below provides for the left mouse button.
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setProperty("BorderRadius", true);
    m_scrollArea->setFrameShadow(QFrame::Plain);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setWidget(m_content);
    QScroller::grabGesture(m_scrollArea->viewport(), QScroller::LeftMouseButtonGesture);
    m_grid->addWidget(m_scrollArea, 0, 0);

    auto* indicators = new QHBoxLayout;
    indicators->setContentsMargins(0, 0, 0, 0);
    m_offline = indicator("statusOffline", this);
    m_positionSearching = indicator("statusPositionSearching", this);
    m_positionFixed = indicator("statusPositionFixed", this);
    m_receiving = indicator("statusReceiving", this);
    m_sending = indicator("statusSending", this);
    for (QPushButton* button : {m_offline, m_positionSearching, m_positionFixed, m_receiving, m_sending})
        indicators->addWidget(button);
    m_offline->setAccessibleName(ptxFirst(kPtxOfflineOnline));
    m_positionSearching->setAccessibleName(ptxFirst(kPtxGpsViews));
    m_positionFixed->setAccessibleName(ptxFirst(kPtxGpsViews));
    m_sending->setAccessibleName(xtxFirst(kXtxSendingReceiving));
    m_receiving->setAccessibleName(xtxSecond(kXtxSendingReceiving));
    // The offline indicator is left out here: the band starts as offline until setOnline(1) hides
    // it.
    m_positionSearching->hide();
    m_positionFixed->hide();
    m_receiving->hide();
    m_sending->hide();
    // Takes the spare width so that the indicators stay together at the left.
    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    indicators->addWidget(spacer);
    m_grid->addLayout(indicators, 1, 0);
    loadIcons();

    m_message = new QLabel(this);
    m_message->setProperty("StatusBar", true);
    m_message->setProperty("BorderRadius", true);
    m_message->setWordWrap(true);
    m_message->hide();
    m_grid->addWidget(m_message, 2, 0);

    // As a popup window it closes on a click outside; as a child of the band it is deleted with
    // it.
    m_popup = new QDialog(this, Qt::Popup);
    m_popup->setObjectName(QStringLiteral("statusPopup"));
    m_popup->setAccessibleName(ptxFirst(kPtxOverview));
    m_popup->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_popup->setProperty("BorderRadius", true);
    m_popupForm = new QFormLayout(m_popup);

    for (QWidget* widget :
         {static_cast<QWidget*>(this), m_content, static_cast<QWidget*>(m_scrollArea), static_cast<QWidget*>(m_popup)})
        widget->setProperty("StatusBar", QStringLiteral("true"));
    // Comes last because it touches the content, the scroll area and the popup, which must exist
    // by now. The band starts with the same code that a null record gives it.
    setPresence(QStringLiteral("AB"));
}

StatusBar::~StatusBar() = default;

// An empty function restores the system clock. The clock is read when a record is shown, so a new
// one takes effect with the next showStatus.
void StatusBar::setClock(std::function<QDateTime()> now)
{
    m_now = now ? std::move(now) : [] { return QDateTime::currentDateTime(); };
}

// Null for a column outside 0 to 6.
QLabel* StatusBar::valueLabel(int column) const
{
    return column >= 0 && column < kColumns ? m_values[column] : nullptr;
}

// A null record means offline: the first column then carries the offline caption and the others a
// dash.
void StatusBar::showStatus(const RecordPtr& record)
{
    if (record) {
        const QByteArray& r = *record;
        const QString presence = codeText(r, wire::kStatusPresenceOffset);
        // The order must match kCaptions. The third value joins two planned codes, which lie next
        // to each other in the record, with the planned date.
        const QStringList values = {
            presence,
            dateText(r, wire::kStatusLastChangeDateOffset) + QLatin1Char(' ')
                + timeText(r, wire::kStatusLastChangeTimeOffset),
            codeText(r, wire::kStatusPlannedCodesOffset) + QLatin1Char(' ')
                + codeText(r, wire::kStatusPlannedCodesOffset + wire::kStatusPlannedCodeSize) + QLatin1Char(' ')
                + dateText(r, wire::kStatusPlannedDateOffset),
            statusPresentText(r, m_now()),
            statusBalanceText(wire::statusBalanceMinutes(r)),
            dateText(r, wire::kStatusValidUntilOffset),
            statusRecordText(r, wire::kStatusPersonnelNumberOffset, wire::kStatusPersonnelNumberSize),
        };
        // The code is passed on untrimmed, so a style rule for a code that ends in a space has to
        // include that space.
        setPresence(presence);
        // Saved before the labels are overwritten; announceStatus needs the old text to tell a
        // change from a refresh.
        const QString before = m_values[0]->text();
        for (int i = 0; i < kColumns; ++i)
            m_values[i]->setText(values.at(i));
        rebuildPopup(values);
        announceStatus(before);
    } else {
        // The popup keeps the rows of the last record here; showOverview refuses to open while the
        // offline caption stands in the first column.
        setPresence(QStringLiteral("AB"));
        const QString before = m_values[0]->text();
        m_values[0]->setText(ptxFirst(kPtxOfflineOnline));
        for (int i = 1; i < kColumns; ++i)
            m_values[i]->setText(QLatin1String(kNoValue));
        announceStatus(before);
    }
    // The new texts may need another width or height, so the cached size hints are dropped.
    m_content->layout()->invalidate();
    m_content->layout()->update();
}

void StatusBar::setPresence(const QString& code)
{
    for (QWidget* widget : {static_cast<QWidget*>(this),
                            m_content,
                            static_cast<QWidget*>(m_scrollArea),
                            static_cast<QWidget*>(m_popup)}) {
        widget->setProperty("Status", code);
        repolish(widget);
    }
    // The sheets colour the labels by the band's code, which they only see when polished again.
    for (QWidget* owner : {m_content, static_cast<QWidget*>(m_popup)})
        for (QLabel* label : owner->findChildren<QLabel*>())
            repolish(label);
}

void StatusBar::rebuildPopup(const QStringList& values)
{
    // removeRow also deletes the widgets of the row, so labels do not pile up from record to
    // record.
    while (m_popupForm->rowCount() > 0)
        m_popupForm->removeRow(0);
    m_popupForm->addRow(new QLabel(ptxFirst(kPtxOverview), m_popup));
    for (int i = 0; i < kColumns; ++i)
        m_popupForm->addRow(caption(i), new QLabel(values.at(i), m_popup));
}

// Shows an error for the given number of seconds; a negative number keeps it until something
// replaces or hides it, and an empty text hides the line at once.
void StatusBar::showErrorLine(const QString& text, int seconds)
{
    if (text.isEmpty()) {
        m_message->hide();
        return;
    }
    showLine(text, "error");
    // Limited so that the milliseconds fit an int: at most 2147483 seconds are used. Zero hides
    // the line on the next pass of the event loop.
    if (seconds >= 0)
        m_messageTimer.start(qMin(seconds, std::numeric_limits<int>::max() / 1000) * 1000);
    else
        m_messageTimer.stop(); // a lasting error outlives the timer of an earlier message
}

void StatusBar::showMessageLine(const QString& text)
{
    if (text.isEmpty()) {
        m_message->hide();
        return;
    }
    showLine(text, "message");
    m_messageTimer.start();
}

void StatusBar::showLine(const QString& text, const char* name)
{
    // The same words again while they are shown (an error that is also the server's
    // message) are nothing new to say.
    const bool shownAlready = m_message->isVisible() && m_message->text() == text;
    // The name selects the style rule for an error or a message, so it has to be set before the
    // repolish.
    m_message->setObjectName(QLatin1String(name));
    m_message->setWordWrap(true);
    repolish(m_message);
    m_message->setText(text);
    m_message->show();
    // Visibility is asked again because show() on a child of a hidden band does not make it
    // visible, and then nothing is read out.
    if (!shownAlready && m_message->isVisible())
        RiAccessible::announce(m_message, text);
}

void StatusBar::announceStatus(const QString& before)
{
    // Said as the band shows it, caption and value; a refresh that changes nothing says nothing.
    const QString status = m_values[0]->text();
    // Only the first column counts as a change here; a new balance or date alone is not announced.
    if (status != before && isVisible())
        RiAccessible::announce(m_values[0], m_captions[0]->text() + QLatin1Char(' ') + status.trimmed());
}

void StatusBar::onStatusBarTimeout()
{
    // The text stays in the hidden label. The same words shown later are announced again, since
    // showLine also asks whether the label was visible.
    m_message->hide();
}

// 0 is offline and 1 is online; other values leave the indicator as it is.
void StatusBar::setOnline(int state)
{
    if (state == 0)
        m_offline->show();
    else if (state == 1)
        m_offline->hide();
}

void StatusBar::setPositionState(int state)
{
    // The two symbols exclude each other, and a state other than 3 or 4 hides both.
    m_positionSearching->setVisible(state == 3);
    m_positionFixed->setVisible(state == 4);
}

void StatusBar::setTransferState(int state)
{
    // Unknown states leave the symbols untouched, whereas 0 and 1 are valid and hide both.
    if (state < 0 || state > 3)
        return;
    m_sending->setVisible(state == 2);
    m_receiving->setVisible(state == 3);
}

void StatusBar::loadIcons()
{
    m_offline->setIcon(QIcon(RiPlatform::iconPath(QStringLiteral("ic_signal_cellular_off"))));
    m_positionSearching->setIcon(QIcon(RiPlatform::iconPath(QStringLiteral("ic_gps_not_fixed"))));
    m_positionFixed->setIcon(QIcon(RiPlatform::iconPath(QStringLiteral("ic_gps_fixed"))));
    m_receiving->setIcon(QIcon(RiPlatform::iconPath(QStringLiteral("ic_file_download"))));
    m_sending->setIcon(QIcon(RiPlatform::iconPath(QStringLiteral("ic_file_upload"))));
}

void StatusBar::requestStatusRecord()
{
    Sercom* sercom = m_context.sercom();
    if (!sercom || m_requesting)
        return;
    // Set before the exchange, because a click handled by its nested event loop comes back to this
    // method and must not start a second request.
    m_requesting = true;
    QPointer<StatusBar> self(this);
    sercom->requestStatusRecord();
    // The flag is a member, so it may be cleared only if the band outlived the exchange.
    if (self)
        m_requesting = false;
}

bool StatusBar::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        // The exchange runs a nested event loop, during which the band may be deleted.
        QPointer<StatusBar> self(this);
        requestStatusRecord();
        // The band is gone, so neither its members nor the base class may be touched; the event
        // counts as handled.
        if (!self)
            return true;
        break;
    }
    // The first release of a double click has already asked for a record by the time this opens
    // the overview.
    case QEvent::MouseButtonDblClick:
        showOverview();
        break;
    case QEvent::KeyPress: {
        // From the focused band (its scroll area passes the key on).
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            showOverview();
            // Handled here, so the key does not travel on to the parent widget.
            return true;
        }
        break;
    }
    case QEvent::Resize:
        // Fixes the height to the content plus the frame on both sides, so nothing is cut off
        // vertically: a hint of 40 with a frame of 1 gives 42. Setting the same height again
        // causes no further resize.
        m_scrollArea->setFixedHeight(m_content->sizeHint().height() + 2 * m_scrollArea->frameWidth());
        break;
    case QEvent::StyleChange:
        // A theme change applies a new style sheet; the icon set follows it.
        loadIcons();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void StatusBar::showOverview()
{
    // Nothing to show before the first record, nor while offline.
    if (m_values[0]->text() != ptxFirst(kPtxOfflineOnline) && m_popupForm->rowCount() > 0) {
        // Puts the popup's top left corner on that of the band, in screen coordinates because a
        // popup is a window of its own.
        m_popup->move(mapToGlobal(QPoint(0, 0)));
        m_popup->show();
    }
}

void StatusBar::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
}
