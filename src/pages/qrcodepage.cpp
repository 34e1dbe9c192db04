/*
 * Fetches a business card from the server, shows it in six labels and draws it as a QR symbol.
 * refresh() copies the first reply row out under the list family's mutex and hands it to the
 * setters, which all end in setValue(). That writes the label and rebuilds the card text from the
 * labels, so the labels are the one place the values are kept. A changed text goes to the symbol
 * frame, which encodes it once into a small image and scales that image at each paint.
 */
#include "pages/qrcodepage.h"

#include "core/catalogids.h"
#include "core/protocollog.h"
#include "core/textcatalog.h"
#include "platform/riplatform.h"
#include "server/dmsl.h"
#include "ui/actionid.h"
#include "ui/appcontext.h"
#include "widgets/ricoloredbutton.h"
#include "widgets/rilabel.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QMutexLocker>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <qrencode.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

constexpr int kQuietZone = 4; // modules of white around the symbol, as readers expect

// %1 to %5 take rows 0 to 4 in that order; the department in row 5 is shown on the page but does
// not go into the symbol.
const QString kCardTemplate = QStringLiteral("BEGIN:VCARD\nVERSION:2.1\nFN:%1\nTEL;WORK;CELL:%2\nTEL;WORK;VOICE:%3\n"
                                             "TEL;WORK;TEXT:%4\nEMAIL;WORK;INTERNET:%5\nEND:VCARD");

// A line break would end the vCard line and start one of its own.
QString oneLine(QString text)
{
    // The pair \r\n stands first in the pattern so that it gives one space: "A\r\nB" becomes "A
    // B", where the single characters alone would leave two.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|[\r\n\v\f\u0085\u2028\u2029]"));
    return text.replace(lineBreak, QStringLiteral(" "));
}

} // namespace

// ---- The symbol ----

QrSymbolFrame::QrSymbolFrame(QWidget* parent)
    : QFrame(parent)
{ }

QrSymbolFrame::~QrSymbolFrame() = default;

// Gives an image with one pixel per module, or a null image for empty data or a failed encoding.
// Version 0 leaves the symbol size to the library, which takes the smallest that holds the data. A
// symbol 21 modules wide gives an image of 21 + 2 * 4 = 29 pixels a side.
QImage QrSymbolFrame::encode(const QByteArray& data)
{
    if (data.isEmpty())
        return QImage();
    // 8-bit mode throughout: the bytes go into the symbol exactly as given.
    QRcode* code
        = QRcode_encodeData(data.size(), reinterpret_cast<const unsigned char*>(data.constData()), 0, QR_ECLEVEL_M);
    if (!code) {
        logLine(QStringLiteral("QR-Code nicht erzeugt (%1 Bytes): %2")
                    .arg(data.size())
                    .arg(QString::fromLocal8Bit(std::strerror(errno))),
                'F');
        return QImage();
    }
    const int width = code->width;
    const int side = width + 2 * kQuietZone;
    QImage image(side, side, QImage::Format_Grayscale8);
    // White everywhere first: the loop below writes only the symbol's own modules, and the quiet
    // zone keeps this fill.
    image.fill(255);
    for (int y = 0; y < width; ++y) {
        // QImage pads its rows to four bytes, so 29 pixels take 32 bytes and each row start has to
        // come from scanLine(). The library's module array has no padding, hence the plain y *
        // width below.
        uchar* line = image.scanLine(y + kQuietZone) + kQuietZone;
        const unsigned char* modules = code->data + y * width;
        // Only the lowest bit tells dark from light; the higher bits describe the module's role in
        // the symbol and must be masked off.
        for (int x = 0; x < width; ++x)
            line[x] = (modules[x] & 1) ? 0 : 255;
    }
    // The image has its own pixels, so the library's symbol can go; it has to be released with the
    // library's own function.
    QRcode_free(code);
    return image;
}

void QrSymbolFrame::setText(const QString& text)
{
    m_symbol = encode(text.toUtf8());
    update();
}

int QrSymbolFrame::moduleSize() const
{
    if (m_symbol.isNull())
        return 0;
    const qreal ratio = devicePixelRatioF();
    const QRect area = contentsRect();
    // The shorter side counts, in device pixels. A 300 x 400 area at ratio 1.5 has 450 of them; a
    // 29 pixel symbol gets 450 / 29 = 15 per module. In an area smaller than the symbol the result
    // stays at 1, and the symbol is cut off at the edges rather than dropped.
    const int available = int(std::floor(qMin(area.width(), area.height()) * ratio));
    return qMax(1, available / m_symbol.width());
}

void QrSymbolFrame::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (m_symbol.isNull())
        return;
    // Placed and sized in whole device pixels, sampled without smoothing: every module is
    // a sharp square of the same size.
    const qreal ratio = devicePixelRatioF();
    const int side = moduleSize() * m_symbol.width();
    const QRect area = contentsRect();
    // Rounded down to a whole device pixel: with 450 available and a side of 15 * 29 = 435, the
    // half margin of 7.5 becomes 7.
    const int left = int(std::floor((area.x() * ratio) + (area.width() * ratio - side) / 2));
    const int top = int(std::floor((area.y() * ratio) + (area.height() * ratio - side) / 2));
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The painter works in logical coordinates, so the device pixel values are divided by the
    // ratio again.
    painter.drawImage(QRectF(left / ratio, top / ratio, side / ratio, side / ratio), m_symbol);
}

// ---- The page ----

QRCodePage::QRCodePage(AppContext& context)
    : AbstractPage(context)
{
    setObjectName(QStringLiteral("QRCodePage"));
    auto* layout = new QVBoxLayout;

    auto* form = new QFormLayout;
    const QString colon = QStringLiteral(":");
    const QString captions[kRows] = {ptxFirst(kPtxNamePersonnelNumber),
                                     ptxFirst(kPtxPhone) + colon,
                                     ptxFirst(kPtxCompanyPhones) + colon,
                                     ptxSecond(kPtxCompanyPhones, true) + colon,
                                     ptxFirst(kPtxEmailDepartment) + colon,
                                     ptxSecond(kPtxEmailDepartment, true) + colon};
    for (int row = 0; row < kRows; ++row) {
        // The three phone rows offer their number to call, as the attendees page does.
        const bool phone = row >= kFirstPhoneRow && row <= kLastPhoneRow;
        QLabel* value = phone ? new RiLabel(this) : new QLabel(this);
        // The cast holds because the same flag chose RiLabel above. The row is captured by value,
        // since the loop variable is gone by the time of a click.
        if (phone)
            connect(static_cast<RiLabel*>(value), &RiLabel::clicked, this, [this, row]() { offerCall(row); });
        value->setObjectName(QStringLiteral("cardValue%1").arg(row + 1));
        // Server text, shown as it is: no markup, no links.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        // Read as a screen reader reads the band: the value by its text, the caption as
        // its description.
        QString caption = captions[row];
        if (caption.endsWith(colon))
            caption.chop(1);
        value->setAccessibleDescription(caption);
        form->addRow(captions[row], value);
        m_values[row] = value;
    }
    layout->addLayout(form);

    m_frame = new QrSymbolFrame(this);
    m_frame->setObjectName(QStringLiteral("cardSymbol"));
    m_frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_frame->setAccessibleName(ptxSecond(kPtxMenuBusinessCard, true));
    layout->addWidget(m_frame);

    m_cancelButton = new RiColoredButton(ptxSecond(kPtxSaveCancel, true), 5, 2, 1, this);
    m_cancelButton->setObjectName(QStringLiteral("cardCancelButton"));
    connect(m_cancelButton, &QPushButton::clicked, this, &QRCodePage::abbruchButtonClicked);
    layout->addWidget(m_cancelButton);

    setLayout(layout);
}

QRCodePage::~QRCodePage() = default;

void QRCodePage::setCardName(const QString& text)
{
    setValue(0, text);
}

void QRCodePage::setCardCell(const QString& text)
{
    setValue(1, text);
}

void QRCodePage::setCardVoice(const QString& text)
{
    setValue(2, text);
}

void QRCodePage::setCardText(const QString& text)
{
    setValue(3, text);
}

void QRCodePage::setCardEmail(const QString& text)
{
    setValue(4, text);
}

void QRCodePage::setCardDepartment(const QString& text)
{
    setValue(5, text);
}

// value() gives an empty string past the end of the list, so a short list clears the remaining
// rows. Each setter rebuilds the card text, so a wholly new card is encoded up to five times; the
// department leaves the text unchanged.
void QRCodePage::setBusinessCard(const QStringList& fields)
{
    setCardName(fields.value(0));
    setCardCell(fields.value(1));
    setCardVoice(fields.value(2));
    setCardText(fields.value(3));
    setCardEmail(fields.value(4));
    setCardDepartment(fields.value(5));
}

// True means only that a list family was there to ask: a failed exchange and a reply without a
// usable row return true as well.
bool QRCodePage::refresh()
{
    DMSL* dmsl = context().dmsl();
    if (!dmsl)
        return false;
    QString request = QStringLiteral("'ZEIN','$p'");
    QString error;
    const int result = dmsl->dmshSendAndReceive(request, error);
    if (result != 0) {
        // The exchange's own error text goes first; without one the result code serves as the
        // catalog number of the reason.
        if (error.isEmpty())
            error = ptxFirst(kPtxConnectionError).arg(ptxFirst(result));
        if (RiPlatform* platform = context().platform())
            platform->showMessage(error, 1);
        return true;
    }
    QStringList fields;
    {
        // The lock covers just the copying of the row and is released before the setters run, so
        // encoding and label updates do not hold up other users of the rows.
        QMutexLocker lock(&dmsl->mutex());
        // A reply without rows keeps what the page showed before.
        if (!dmsl->rows().isEmpty())
            fields = dmsl->rows().first();
    }
    // At least six fields are needed; a shorter row leaves the page as it was, and fields after
    // the sixth are cut off.
    if (fields.size() > 5)
        setBusinessCard(fields.mid(0, 6));
    return true;
}

QStringList QRCodePage::businessCard() const
{
    QStringList values;
    for (const QLabel* value : m_values)
        values << value->text();
    return values;
}

void QRCodePage::setValue(int row, const QString& text)
{
    // The row shows what the card holds.
    m_values[row]->setText(oneLine(text));
    if (row >= kFirstPhoneRow && row <= kLastPhoneRow) {
        // Judged by the text as shown, which is also what offerCall() passes on; the hand appears
        // only where a number to dial comes out of it.
        const bool callable = !RiPlatform::numberToDial(m_values[row]->text()).isEmpty();
        m_values[row]->setCursor(callable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    rebuildCardText();
}

void QRCodePage::offerCall(int row)
{
    if (context().platform())
        context().platform()->offerCall(m_values[row]->text());
}

void QRCodePage::rebuildCardText()
{
    // One substitution for all five fields: a marker inside a value stays text.
    const QString card = kCardTemplate.arg(
        m_values[0]->text(), m_values[1]->text(), m_values[2]->text(), m_values[3]->text(), m_values[4]->text());
    // Spares the encoding and repaint when nothing in the symbol changes, as after setting the
    // department. The template itself is not empty, so the first setter call produces a symbol
    // even when all values are empty.
    if (card == m_cardText)
        return;
    m_cardText = card;
    m_frame->setText(m_cardText);
}

void QRCodePage::abbruchButtonClicked()
{
    // Posted, not sent: the main window acts on it after the click handler has returned. The event
    // queue takes ownership of the event.
    if (mainWindow())
        QCoreApplication::postEvent(mainWindow(), new QEvent(static_cast<QEvent::Type>(ACTION_HOME)));
}

bool QRCodePage::event(QEvent* event)
{
    return QWidget::event(event);
}
