/*
 * Shows version, device, display and build facts as one rich text label inside a scroll area, with
 * a button below that leads home. The text is composed as an HTML table in fillText, which runs
 * once at the end of construction and again on each show event. Leaving the page is a posted
 * event, so the main window does the switching.
 */
#include "shell/infopage.h"
#include "core/catalogids.h"

#include "core/buildinfo.h"
#include "core/textcatalog.h"
#include "platform/riplatform.h"
#include "ui/actionid.h"
#include "ui/appcontext.h"
#include "widgets/ricoloredbutton.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScroller>
#include <QVBoxLayout>

namespace {

// Builds one table row. Both parts are escaped here, so callers pass plain text; markup in a value
// would appear literally. The cells have no end tags, which Qt's rich text parser accepts.
QString row(const QString& caption, const QString& value)
{
    return QStringLiteral("<tr><td>") + caption.toHtmlEscaped() + QStringLiteral(":  <td>") + value.toHtmlEscaped()
        + QStringLiteral("</tr>");
}

QString displayText()
{
    // There may be no screen at all, for example after a display went away; the row then shows a
    // dash.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QStringLiteral(" - ");
    // The virtual size spans the screens of the whole virtual desktop: two monitors of 1920x1080
    // side by side give 3840x1080.
    const QSize size = screen->virtualSize();
    return QStringLiteral("%1x%2 Dpi: %3")
        .arg(size.width())
        .arg(size.height())
        .arg(qRound(screen->logicalDotsPerInch())); // X servers report 119.97 for 120
}

} // namespace

InfoPage::InfoPage(AppContext& context)
    : AbstractPage(context)
{
    setObjectName(QStringLiteral("infoPage"));
    m_layout = new QVBoxLayout;

    m_textLabel = new QLabel;
    m_textLabel->setObjectName(QStringLiteral("infoText"));
    m_textLabel->setTextFormat(Qt::RichText);
    m_textLabel->setBackgroundRole(QPalette::Base);
    m_textLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_textLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_textLabel->setMargin(6);

    m_scrollArea = new QScrollArea(this);
    // Focusable so that the keys scroll the text; named like the page.
    m_scrollArea->setAccessibleName(ptxFirst(kPtxInformationSettings));
    m_scrollArea->setObjectName(QStringLiteral("infoScrollArea"));
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setWidgetResizable(true);
    // The label was made without a parent; from here on the scroll area owns it and deletes it.
    m_scrollArea->setWidget(m_textLabel);
    QScroller::grabGesture(m_scrollArea->viewport(), QScroller::LeftMouseButtonGesture);
    m_layout->addWidget(m_scrollArea);

    m_backButton = new RiColoredButton(ptxSecond(kPtxSaveCancel, true), 5, 2, 1, this);
    m_backButton->setObjectName(QStringLiteral("infoBackButton"));
    connect(m_backButton, &QPushButton::clicked, this, &InfoPage::abbruchButtonClicked);
    m_layout->addWidget(m_backButton);

    setLayout(m_layout);
    // Needs m_textLabel, so it comes after the widgets are made. It also gives text() its content
    // before the page is first shown.
    fillText();
}

InfoPage::~InfoPage() = default;

// Returns the HTML source that fillText composed, tags included, not the words as displayed.
QString InfoPage::text() const
{
    return m_textLabel->text();
}

void InfoPage::fillText()
{
    const BuildInfo build = buildInfo();
    RiPlatform* platform = context().platform();
    // Without a platform the device row is still written, with a dash as its value.
    const QString deviceId = platform ? platform->deviceId() : QStringLiteral(" - ");

    // The version line stands outside the table and does not pass through row(), so the platform
    // name is escaped here.
    QString text = ptxFirst(kPtxVersionStartPage) + QStringLiteral(": ") + build.platformName.toHtmlEscaped()
        + QStringLiteral(" V.") + QString::number(build.major) + QLatin1Char('.') + QString::number(build.minor)
        + QLatin1Char('.') + QString::number(build.patch) + QStringLiteral("<br>");
    text += QStringLiteral("<table>");
    text += row(ptxFirst(kPtxCardDisplay), deviceId);
    text += row(ptxSecond(kPtxCardDisplay, true), displayText());
    text += row(ptxFirst(kPtxBuiltOnBuiltBy), build.timestamp);
    text += row(ptxSecond(kPtxBuiltOnBuiltBy, true), build.system + build.processor);
    text += row(ptxFirst(kPtxQtGitVersion), build.qtVersion);
    text += row(ptxSecond(kPtxQtGitVersion, true), build.sourceDate);
    text += QStringLiteral("</table>");
    m_textLabel->setText(text);
}

void InfoPage::abbruchButtonClicked()
{
    // Posted, not sent: the button's click handler has returned before the main window acts on it.
    if (mainWindow())
        QCoreApplication::postEvent(mainWindow(), new QEvent(static_cast<QEvent::Type>(ACTION_HOME)));
}

bool InfoPage::event(QEvent* event)
{
    if (event->type() == QEvent::Show)
        fillText();
    // Not the page base's handler: Escape does not leave this page.
    QWidget::event(event);
    return false;
}
