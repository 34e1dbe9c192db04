// Renders the real main window, logged in to the reference server, to PNG files for a
// look by eye: light and dark, at the start size and at a large window, the home screen,
// the open drawer, the pages and the tabs of the system settings. Written to
// RT750_RENDER_DIR, else to "render" in the build folder. Every picture's window is also
// checked for controls that stick out, overlap or cut their text, and for text too faint
// to read on its background.
#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "platform/appearance.h"
#include "server/sercom.h"
#include "shell/appframe.h"
#include "shell/homescreenapps.h"
#include "shell/homescreenpage.h"
#include "shell/menubar.h"
#include "support/contrastcheck.h"
#include "support/guifixture.h"
#include "support/layoutcheck.h"
#include "support/render.h"
#include "support/testhome.h"
#include "ui/actionid.h"
#include "widgets/ribusyindicator.h"
#include "widgets/ridrawer.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>

using namespace rt750test;

class TestMainWindowRender : public QObject
{
    Q_OBJECT

private slots:
    void render();
    void startStates_data();
    void startStates();
    void layoutFits();
    void textReadable();
    void pagesInOneLanguage_data();
    void pagesInOneLanguage();

private:
    bool m_rendered = false;
    QList<LayoutFinding> m_findings;
    QList<LayoutFinding> m_contrastFindings;
};

namespace {

// The first button of the home page is on the picture, not only in the widget tree: after a
// theme change the rebuilt page takes a few turns of the event loop to be painted.
bool homeButtonsPainted(AppFrame* window)
{
    QWidget* apps = window->homePage()->apps();
    const QList<QPushButton*> buttons = apps->findChildren<QPushButton*>();
    for (QPushButton* button : buttons) {
        const QRect area(button->mapTo(apps, QPoint(0, 0)), button->size());
        if (!button->objectName().startsWith(QLatin1String("tevKnopf_")) || !button->isVisible()
            || !apps->rect().contains(area))
            continue;
        const QImage image = window->grab().toImage();
        const QPoint centre = button->mapTo(window, button->rect().center());
        return image.pixelColor(centre) != window->palette().color(QPalette::Window);
    }
    return false;
}

// Faults of areas that are being mended elsewhere: the view as the findings name it
// ("home, theme dark, 480x720" starts with "home"), an object name of the widget concerned
// or of one of its parents, and why it is left. An entry no finding matches any more is
// reported, so that it can go. None is left open at the moment.
struct KnownFault
{
    const char* view;
    const char* widget;
    const char* reason;
};

const QVector<KnownFault> kKnownFaults = {};

const KnownFault* knownFault(const LayoutFinding& finding)
{
    for (const KnownFault& known : kKnownFaults) {
        if (finding.message.startsWith(QStringLiteral("%1, ").arg(QLatin1String(known.view)))
            && finding.names.contains(QLatin1String(known.widget)))
            return &known;
    }
    return nullptr;
}

// A page switch or a rebuild of the home screen grows its page for a while: the check is
// about where things end.
// Nothing moving and no exchange under way: the busy veil lies over the whole window while
// one runs.
bool animationsDone(AppFrame* window)
{
    if (window->busyIndicator() && window->busyIndicator()->isVisible())
        return false;
    const QList<QPropertyAnimation*> animations = window->findChildren<QPropertyAnimation*>();
    for (QPropertyAnimation* animation : animations) {
        if (animation->state() != QAbstractAnimation::Stopped)
            return false;
    }
    return true;
}

QString whereText(const QString& view, bool dark, const QSize& size)
{
    return QStringLiteral("%1, theme %2, %3x%4").arg(view, themeName(dark)).arg(size.width()).arg(size.height());
}

QString viewName(AppFrame* window, int index)
{
    if (index == PAGE_HOME)
        return QStringLiteral("home");
    QWidget* page = window->page(index);
    return page ? QLatin1String(page->metaObject()->className()) : QStringLiteral("page %1").arg(index);
}

// The title each page is shown with, by page index.
QStringList pageTitles()
{
    return QStringList{QString(),
                       ptxFirst(kPtxProfileServerSettings),
                       ptxSecond(kPtxProfileServerSettings, true),
                       ptxSecond(kPtxProfileServerSettings, true),
                       ptxSecond(kPtxProfileServerSettings, true),
                       ptxFirst(kPtxAttendeesVideo),
                       ptxSecond(kPtxAttendeesVideo, true),
                       ptxFirst(kPtxCorrectionOfflineBookings),
                       ptxSecond(kPtxCorrectionOfflineBookings, true),
                       ptxFirst(kPtxInformationSettings),
                       ptxSecond(kPtxInformationSettings, true),
                       ptxFirst(kPtxMenuBusinessCard),
                       ptxSecond(kPtxInformationSettings, true)};
}

// "Speichern", "Personal Nr.", without accelerator marks, line breaks and end colon.
QString normalisedText(QString text)
{
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1String("<br>"), QLatin1String(" "));
    text.replace(QLatin1String("\\n"), QLatin1String(" "));
    text = text.simplified();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

// The texts of both files of an edition, entry by entry: first, second, first, ...
QStringList editionTexts(bool english)
{
    QStringList texts;
    for (const char* base : {":pts/rt750", ":pts/rt750x"}) {
        QFile file(QLatin1String(base) + (english ? QStringLiteral(".pts4") : QStringLiteral(".pts1")));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        texts += lines.mid(2);
    }
    return texts;
}

// What only the other edition says: its texts where the shown edition words the same entry otherwise and has the text
// nowhere else (the English edition keeps a few German texts).
QStringList otherEditionTexts(bool english)
{
    const QStringList shown = editionTexts(english);
    const QStringList other = editionTexts(!english);
    QSet<QString> shownTexts;
    for (const QString& text : shown)
        shownTexts.insert(normalisedText(text));
    QStringList texts;
    for (int i = 0; i < qMin(shown.size(), other.size()); ++i) {
        const QString text = normalisedText(other.at(i));
        if (text.section(QLatin1String("%1"), 0, 0).trimmed().size() >= 3
            && normalisedText(shown.at(i)) != normalisedText(other.at(i))
            && !shownTexts.contains(normalisedText(other.at(i))))
            texts.append(text);
    }
    texts.removeDuplicates();
    return texts;
}

} // namespace

// One window for every picture: the theme changes as the desktop's would, at run time.
void TestMainWindowRender::render()
{
    auto* platform = new ThemePlatform;
    GuiFixture gui(platform);
    QVERIFY(gui.start());
    QVERIFY(gui.showAndLogin());
    AppFrame* window = gui.window();
    QTRY_COMPARE(window->menuBar()->title(), ptxSecond(kPtxOverview, true).arg(QStringLiteral("Jonas Keller")));

    const QStringList titles = pageTitles();
    const QList<QSize> sizes{QSize(480, 720), QSize(1280, 960)};
    for (bool dark : {false, true}) {
        platform->setDark(dark);
        QApplication::setPalette(platform->themePalette());
        for (const QSize& size : sizes) {
            window->resize(size);
            const QString prefix = rt750test::renderDir()
                + QStringLiteral("/%1-%2x%3-").arg(themeName(dark)).arg(size.width()).arg(size.height());
            auto save = [&](const QString& name) {
                QCoreApplication::processEvents();
                QTRY_VERIFY(animationsDone(window));
                QImage image = window->grab().toImage();
                QCOMPARE(image.size(), size);
                // The drawer is a window of its own above the main window.
                QWidget* drawer = window->menuBar()->drawer();
                if (drawer && drawer->isVisible() && drawer->isWindow()) {
                    QPainter painter(&image);
                    painter.drawPixmap(window->mapFromGlobal(drawer->mapToGlobal(QPoint(0, 0))), drawer->grab());
                }
                QVERIFY(image.save(prefix + name + QStringLiteral(".png")));
            };
            auto check = [&](const QString& view, const QString& only = QString()) {
                const QString where = whereText(view, dark, size);
                auto keep = [&](const QList<LayoutFinding>& found, QList<LayoutFinding>& into) {
                    for (const LayoutFinding& finding : found) {
                        if (only.isEmpty() || finding.names.contains(only))
                            into.append(finding);
                    }
                };
                QTRY_VERIFY(animationsDone(window));
                keep(checkLayout(window, where), m_findings);
                keep(checkContrast(window, where), m_contrastFindings);
            };
            // The refresh that going home asks for brings the same lists, which keep the
            // buttons: wait for it, then for the page on the picture.
            window->goHome();
            QTRY_COMPARE(window->menuBar()->title(), ptxSecond(kPtxOverview, true).arg(QStringLiteral("Jonas Keller")));
            QTRY_VERIFY(homeButtonsPainted(window));
            save(QStringLiteral("00-home"));
            check(QStringLiteral("home"));
            window->menuBar()->openDrawer();
            QTRY_VERIFY(window->menuBar()->isDrawerOpen());
            save(QStringLiteral("00-drawer"));
            // The page below is the home screen just checked.
            check(QStringLiteral("drawer"), window->menuBar()->drawer()->objectName());
            window->menuBar()->closeDrawer();
            for (int index = PAGE_PROFILE; index <= PAGE_BARCODE; ++index) {
                window->switchToPage(index, titles.at(index));
                const QString name = QStringLiteral("%1-page").arg(index, 2, 10, QLatin1Char('0'));
                save(name);
                check(viewName(window, index));
                if (index != PAGE_EINSTELLUNGEN_SYSTEM)
                    continue;
                // Each tab where it ends after its switch, the first one last, coming back.
                const QList<QToolButton*> tabButtons = window->page(index)->findChildren<QToolButton*>(
                    QRegularExpression(QStringLiteral("^systemTabButton")));
                QVERIFY(tabButtons.size() >= 2);
                for (int tab = 1; tab <= tabButtons.size(); ++tab) {
                    QToolButton* button = tabButtons.at(tab % tabButtons.size());
                    QTest::mouseClick(button, Qt::LeftButton);
                    save(QStringLiteral("%1-tab%2").arg(name).arg(tab % tabButtons.size()));
                    check(QStringLiteral("%1 tab '%2'").arg(viewName(window, index), button->text()));
                }
            }
        }
    }
    gui.stop();
    m_rendered = true;
}

void TestMainWindowRender::startStates_data()
{
    QTest::addColumn<bool>("firstLogin");
    QTest::addColumn<bool>("dark");
    QTest::newRow("first login, light") << true << false;
    QTest::newRow("first login, dark") << true << true;
    QTest::newRow("offline start, light") << false << false;
    QTest::newRow("offline start, dark") << false << true;
}

// The home screen as a start leaves it, before anything else has been shown: after the
// identity dialog of a first start, and without a server.
void TestMainWindowRender::startStates()
{
    QFETCH(bool, firstLogin);
    QFETCH(bool, dark);
    GuiFixture gui(new ThemePlatform(dark));
    GuiOptions options;
    if (firstLogin) {
        gui.platform()->answerDeviceId(QStringLiteral("1002"), QStringLiteral("1234"));
        options.deviceId.clear();
    } else {
        options.startServer = false;
    }
    QVERIFY(gui.start(options));
    AppFrame* window = gui.window();
    QApplication::setPalette(gui.platform()->themePalette());
    if (firstLogin) {
        QVERIFY(gui.showAndLogin());
        QTRY_COMPARE(window->menuBar()->title(), ptxSecond(kPtxOverview, true).arg(QStringLiteral("Jonas Keller")));
        QTRY_VERIFY(homeButtonsPainted(window));
    } else {
        QVERIFY(gui.show());
    }
    const QString view = firstLogin ? QStringLiteral("home after a first login") : QStringLiteral("home offline");
    const QString file = firstLogin ? QStringLiteral("00-home-firstlogin") : QStringLiteral("00-home-offline");
    for (const QSize& size : {window->size(), QSize(1280, 960)}) {
        window->resize(size);
        QCoreApplication::processEvents();
        QTRY_VERIFY(animationsDone(window));
        QVERIFY(saveRender(
            window,
            QStringLiteral("%1-%2x%3-%4.png").arg(themeName(dark)).arg(size.width()).arg(size.height()).arg(file)));
        m_findings += checkLayout(window, whereText(view, dark, size));
        m_contrastFindings += checkContrast(window, whereText(view, dark, size));
    }
    gui.stop();
}

void TestMainWindowRender::layoutFits()
{
    QVERIFY2(m_rendered, "the pictures were not all taken");
    QList<LayoutFinding> unknown;
    QSet<const KnownFault*> seen;
    for (const LayoutFinding& finding : qAsConst(m_findings)) {
        const KnownFault* known = knownFault(finding);
        if (!known) {
            unknown.append(finding);
            continue;
        }
        seen.insert(known);
        const QByteArray comment = (QLatin1String(known->reason) + QStringLiteral(": ") + finding.message).toUtf8();
        QEXPECT_FAIL("", comment.constData(), Continue);
        QVERIFY2(false, qPrintable(finding.message));
    }
    for (const KnownFault& known : kKnownFaults) {
        if (!seen.contains(&known))
            qWarning("known fault no longer seen, its entry can go: %s %s", known.view, known.widget);
    }
    // One line each: a failure message would cut a long list short.
    for (const LayoutFinding& finding : qAsConst(unknown))
        qWarning("%s", qPrintable(finding.message));
    QVERIFY2(unknown.isEmpty(), qPrintable(QStringLiteral("%1 layout faults, listed above").arg(unknown.size())));
}

// Every text of every picture, in both themes, stands out from what lies behind it.
void TestMainWindowRender::textReadable()
{
    QVERIFY2(m_rendered, "the pictures were not all taken");
    for (const LayoutFinding& finding : qAsConst(m_contrastFindings))
        qWarning("%s", qPrintable(finding.message));
    QVERIFY2(m_contrastFindings.isEmpty(),
             qPrintable(QStringLiteral("%1 texts too faint, listed above").arg(m_contrastFindings.size())));
}

void TestMainWindowRender::pagesInOneLanguage_data()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("English") << true;
    QTest::newRow("German") << false;
}

// Every page of a window in one edition shows no text that only the other edition has;
// the server's own texts (the home screen's buttons and lists) are what the server sent.
void TestMainWindowRender::pagesInOneLanguage()
{
    QFETCH(bool, english);
    GuiFixture gui(new ThemePlatform);
    GuiOptions options;
    options.language = english ? CatalogEdition::English : CatalogEdition::German;
    QVERIFY(gui.start(options));
    QVERIFY(gui.showAndLogin());
    AppFrame* window = gui.window();
    QTRY_COMPARE(window->menuBar()->title(), ptxSecond(kPtxOverview, true).arg(QStringLiteral("Jonas Keller")));
    QCOMPARE(ptxFirst(kPtxSaveCancel), english ? QStringLiteral("Save") : QStringLiteral("Speichern"));

    const QStringList other = otherEditionTexts(english);
    QStringList wrong;
    auto look = [&](const QString& view) {
        QCoreApplication::processEvents();
        QTRY_VERIFY(animationsDone(window));
        QWidget* serverBar = window->homePage()->navigationBar();
        const QList<QWidget*> widgets = window->findChildren<QWidget*>();
        for (QWidget* w : widgets) {
            if (!w->isVisible() || w->objectName().startsWith(QLatin1String("tevKnopf_")) || serverBar->isAncestorOf(w))
                continue;
            QString text;
            if (auto* label = qobject_cast<QLabel*>(w))
                text = label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                text = button->text();
            text = normalisedText(text);
            for (const QString& otherText : other) {
                // A text with a placeholder is recognised by what comes before it.
                const QString start = otherText.section(QLatin1String("%1"), 0, 0).trimmed();
                if (!text.isEmpty()
                    && (otherText.contains(QLatin1String("%1")) ? text.startsWith(start) : text == otherText))
                    wrong.append(QStringLiteral("%1: '%2' (%3)").arg(view, text, w->objectName()));
            }
        }
    };
    look(QStringLiteral("home"));
    window->menuBar()->openDrawer();
    QTRY_VERIFY(window->menuBar()->isDrawerOpen());
    look(QStringLiteral("drawer"));
    window->menuBar()->closeDrawer();
    const QStringList titles = pageTitles();
    for (int index = PAGE_PROFILE; index <= PAGE_BARCODE; ++index) {
        window->switchToPage(index, titles.at(index));
        look(viewName(window, index));
    }
    gui.stop();
    loadCatalogs(CatalogEdition::German);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

RT750_TEST_MAIN(TestMainWindowRender)
#include "tst_mainwindow_render.moc"
