// The layout check of the window pictures sees the faults it is there for, and keeps quiet
// about layouts that are fine.
#include "support/layoutcheck.h"
#include "support/testhome.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using rt750test::checkLayout;
using rt750test::joinFindings;

// One test driven by a table: QtTest calls faultsAreNamed() once for each row of
// faultsAreNamed_data(), and build() makes the window for the row's case.
class TestLayoutCheck : public QObject
{
    Q_OBJECT

private slots:
    void faultsAreNamed_data();
    void faultsAreNamed();
};

namespace {

// The table stores these as int, which needs no metatype declaration for the enum, and
// faultsAreNamed() casts them back.
enum Case
{
    Fine,
    OutsideWindow,
    AtTheEdge,
    Overlap,
    CutLabel,
    CutButton,
    WrappedLabelTooLow,
    IntoNavigationBar,
    ScrolledContent,
    ClippedByParent,
    FloatingAbove,
};

// A window of 200x200 with one fault of the case, built in the way pages build theirs.
void build(QWidget& window, Case c)
{
    // The geometries in the cases and the pixel counts in the expected texts are worked out from
    // this size, so change them together.
    window.resize(200, 200);
    auto* layout = new QVBoxLayout(&window);
    auto* port = new QLabel(QStringLiteral("Port"), &window);
    port->setObjectName(QStringLiteral("portLabel"));
    layout->addWidget(port);
    // A child of the window but not yet in the layout: each case decides whether the layout or a
    // fixed geometry places it.
    auto* save = new QPushButton(QStringLiteral("Speichern"), &window);
    save->setObjectName(QStringLiteral("saveButton"));
    switch (c) {
    case Fine:
        layout->addWidget(save);
        break;
    case AtTheEdge:
        // Only the left margin is 0, so the left edge is the one that gets touched.
        layout->setContentsMargins(0, 9, 9, 9);
        layout->addWidget(save);
        break;
    case OutsideWindow:
        // Outside the layout, so the geometry stays as set: 150 + 100 = 250, which is 50 px past
        // the width of 200.
        save->setGeometry(150, 100, 100, 30);
        break;
    case Overlap:
        layout->addWidget(save);
        // The window is shown first so that the layout gives port a real position. The button then
        // leaves the layout, which would otherwise move it back.
        window.show();
        QCoreApplication::processEvents();
        layout->removeWidget(save);
        save->move(port->pos());
        break;
    case CutLabel:
        layout->addWidget(save);
        // With its usual size policy the label's long text would raise the layout's minimum width
        // and the window would grow to fit. Ignored lets the window stay narrow, so the text is
        // cut.
        port->setText(QStringLiteral("A caption far too long for a window of two hundred pixels"));
        // As a label that gave up its width to the others.
        port->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        break;
    case CutButton:
        layout->addWidget(save);
        save->setFixedHeight(6);
        break;
    case WrappedLabelTooLow:
        layout->addWidget(save);
        port->setWordWrap(true);
        port->setText(QStringLiteral("A caption far too long for one line of two hundred pixels, wrapped"));
        // Room for one line of text, while the caption wraps to more at this width.
        port->setFixedHeight(port->fontMetrics().height());
        break;
    case IntoNavigationBar: {
        layout->addWidget(save);
        auto* bar = new QWidget(&window);
        bar->setObjectName(QStringLiteral("bar"));
        bar->setProperty("NavigationBar", true);
        // The bar starts at y = 150 and the button placed below ends at 130 + 30 = 160, which
        // gives the expected 10 px.
        bar->setGeometry(0, 150, 200, 50);
        save->setMinimumHeight(0);
        // Once the button has left the layout, the stretch takes the free height. Otherwise port
        // would grow down behind the button and the bar.
        layout->addStretch();
        window.show();
        QCoreApplication::processEvents();
        layout->removeWidget(save);
        save->setGeometry(10, 130, 180, 30);
        break;
    }
    case ClippedByParent: {
        layout->addWidget(save);
        auto* box = new QWidget(&window);
        box->setObjectName(QStringLiteral("box"));
        box->setFixedHeight(50);
        auto* option = new QCheckBox(QStringLiteral("Option"), box);
        // The box is 50 px high and the option ends at 40 + 30 = 70, so 20 px are clipped. The
        // option gets no object name, hence none in the expected text.
        option->setGeometry(0, 40, 100, 30);
        layout->addWidget(box);
        break;
    }
    case ScrolledContent: {
        auto* area = new QScrollArea(&window);
        area->setObjectName(QStringLiteral("area"));
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        for (int i = 0; i < 20; ++i)
            column->addWidget(new QCheckBox(QStringLiteral("Option %1").arg(i)));
        // The column is filled before this call because content takes its size from it. The area
        // then owns content, which was made without a parent.
        area->setWidget(content);
        layout->addWidget(area);
        layout->addWidget(save);
        break;
    }
    case FloatingAbove: {
        layout->addWidget(save);
        auto* drawer = new QWidget(&window);
        drawer->setObjectName(QStringLiteral("drawer"));
        auto* entry = new QPushButton(QStringLiteral("Profile"), drawer);
        entry->setGeometry(10, 10, 130, 40);
        // The drawer covers the left 150 px over the full height and is raised above its siblings,
        // so its entry lies over the page's widgets on purpose and no overlap may be reported.
        drawer->setGeometry(0, 0, 150, 200);
        drawer->raise();
        break;
    }
    }
    // Showing the window and handling the pending events applies the layouts, so checkLayout()
    // sees final geometries.
    window.show();
    QCoreApplication::processEvents();
}

} // namespace

// An empty text means that no finding at all is allowed. Texts that end in "by " or "needs " leave
// out the number, which depends on font and style. The leading "t" is the name faultsAreNamed()
// passes to checkLayout().
void TestLayoutCheck::faultsAreNamed_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::newRow("fine")                   << int(Fine)                << QString();
    QTest::newRow("outside the window")     << int(OutsideWindow)       << "t: button 'Speichern' (saveButton) sticks out of the window by 50 px on the right";
    QTest::newRow("at the window's edge")   << int(AtTheEdge)           << "t: label 'Port' (portLabel) touches the left edge of the window";
    QTest::newRow("overlap")                << int(Overlap)             << "t: label 'Port' (portLabel) overlaps button 'Speichern' (saveButton) by ";
    // Long captions are expected as their first 37 characters and three dots, so a change to the
    // start of the caption in build() must be repeated here.
    QTest::newRow("cut label")              << int(CutLabel)            << "t: label 'A caption far too long for a window o...' (portLabel) cuts its text: needs ";
    QTest::newRow("cut button")             << int(CutButton)           << "t: button 'Speichern' (saveButton) cuts its text: needs ";
    QTest::newRow("wrapped label too low")  << int(WrappedLabelTooLow)  << "t: word-wrapped label 'A caption far too long for one line o...' (portLabel) needs ";
    // The second "bar" is the object name of the bar widget.
    QTest::newRow("into navigation bar")    << int(IntoNavigationBar)   << "t: button 'Speichern' (saveButton) runs 10 px into the navigation bar bar";
    QTest::newRow("scrolled content")       << int(ScrolledContent)     << QString();
    QTest::newRow("clipped by its parent")  << int(ClippedByParent)     << "t: check box 'Option' sticks out of widget box by 20 px at the bottom";
    QTest::newRow("floating above")         << int(FloatingAbove)       << QString();
    // clang-format on
}

void TestLayoutCheck::faultsAreNamed()
{
    QFETCH(int, fault);
    QFETCH(QString, expected);
    QWidget window;
    build(window, Case(fault));
    const QString found = joinFindings(checkLayout(&window, QStringLiteral("t")));
    // Needs its own branch, since contains() is true for an empty text whatever was found. The
    // other branch accepts further findings beside the expected one.
    if (expected.isEmpty())
        QVERIFY2(found.isEmpty(), qPrintable(found));
    else
        QVERIFY2(found.contains(expected), qPrintable(found));
}

RT750_TEST_MAIN(TestLayoutCheck)
#include "tst_layoutcheck.moc"
