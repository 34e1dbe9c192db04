/*
 * Checks a card that stacks rows above an expanding spacer, reports clicks on its labels and takes
 * its colours from the application's style sheets. An entry becomes a row layout with a bold label
 * and a value label that carry the same actionID, and a click hands the label itself to the
 * receiver. The tests reach the rows through itemAt() and labelsOf(). Those that compare
 * positions, click or grab show the card first, since the layout and the style sheet take effect
 * only then.
 */
#include "support/testhome.h"
#include "widgets/ricardview.h"
#include "widgets/rilabel.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLayout>
#include <QSignalSpy>

class TestRiCardView : public QObject
{
    Q_OBJECT

private slots:
    void emptyCardHoldsOnlyTheSpacer();
    void rowsStackFromTheTopInOrder();
    void clickOnEitherLabelReportsThatLabel_data();
    void clickOnEitherLabelReportsThatLabel();
    void minimumPolicy();
    void styleSheetPaintsTheCard_data();
    void styleSheetPaintsTheCard();

private:
    // Returns the RiLabels directly inside a row from first to last, so for an entry index 0 is
    // the bold label and 1 the value. A null item or one without a layout gives an empty list, and
    // other widgets are skipped.
    static QList<RiLabel*> labelsOf(QLayoutItem* item);
};

QList<RiLabel*> TestRiCardView::labelsOf(QLayoutItem* item)
{
    QList<RiLabel*> labels;
    QLayout* layout = item ? item->layout() : nullptr;
    for (int i = 0; layout && i < layout->count(); ++i) {
        if (auto* label = qobject_cast<RiLabel*>(layout->itemAt(i)->widget()))
            labels << label;
    }
    return labels;
}

void TestRiCardView::emptyCardHoldsOnlyTheSpacer()
{
    RiCardView card;
    QCOMPARE(card.property("CardView").toString(), QStringLiteral("true"));
    QCOMPARE(card.itemCount(), 1);
    // The spacer is a real widget and not a QSpacerItem, for which widget() would return null.
    QVERIFY(card.itemAt(0)->widget());
    QCOMPARE(card.itemAt(0)->widget()->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    // An index past the last item gives null instead of failing.
    QCOMPARE(card.itemAt(1), nullptr);
}

void TestRiCardView::rowsStackFromTheTopInOrder()
{
    RiCardView card;
    card.addEntry(QStringLiteral("Name"), QStringLiteral("Meier"), 1);
    auto* own = new QHBoxLayout;
    auto* extra = new RiLabel(QStringLiteral("own row"));
    own->addWidget(extra);
    card.addLayout(own);
    card.addEntry(QStringLiteral("Telefon"), QStringLiteral("0711-123"), 2);

    // Two entries, the row added as a layout and the spacer. New rows go in above the spacer, so
    // it always has the last index, here 3.
    QCOMPARE(card.itemCount(), 4);
    const QList<RiLabel*> first = labelsOf(card.itemAt(0));
    QCOMPARE(first.size(), 2);
    QCOMPARE(first[0]->text(), QStringLiteral("Name"));
    QCOMPARE(first[0]->property("Bold").toString(), QStringLiteral("true"));
    QCOMPARE(first[1]->text(), QStringLiteral("Meier"));
    // Not valid means that the property was never set, which is not the same as one set to
    // "false".
    QVERIFY(!first[1]->property("Bold").isValid());
    QCOMPARE(card.itemAt(1)->layout(), own);
    QCOMPARE(labelsOf(card.itemAt(2)).value(1)->text(), QStringLiteral("0711-123"));
    QWidget* spacer = card.itemAt(3)->widget();
    QVERIFY(spacer);

    card.resize(300, 400);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    // Rows keep to the top in the order they came; the spacer takes what is left.
    const int y0 = first[0]->geometry().top();
    const int y1 = extra->geometry().top();
    const int y2 = labelsOf(card.itemAt(2)).value(0)->geometry().top();
    QVERIFY(y0 < y1 && y1 < y2);
    QVERIFY(y2 < spacer->geometry().top());
    // Order alone would also hold if the rows spread over the card. Three rows sharing a height of
    // 400 evenly would put the third at about 266, so below 150 they are really packed at the top.
    QVERIFY(y2 < 150);
}

// The row is the entry's index in the card; column 0 is the bold label, column 1 the value.
void TestRiCardView::clickOnEitherLabelReportsThatLabel_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::newRow("value of the first row") << 0 << 1;
    QTest::newRow("bold label of the second row") << 1 << 0;
    QTest::newRow("value of the second row") << 1 << 1;
}

void TestRiCardView::clickOnEitherLabelReportsThatLabel()
{
    QFETCH(int, row);
    QFETCH(int, column);

    RiCardView card;
    card.addEntry(QStringLiteral("Name"), QStringLiteral("Meier"), 11);
    card.addEntry(QStringLiteral("Telefon"), QStringLiteral("0711/123"), 22);
    card.resize(300, 200);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    QSignalSpy clicked(&card, &RiCardView::clicked);

    const QList<RiLabel*> labels = labelsOf(card.itemAt(row));
    QTest::mouseClick(labels[column], Qt::LeftButton);

    QCOMPARE(clicked.count(), 1);
    // The signal carries the clicked label as a QObject*, so the receiver can read the entry's
    // number from its actionID property.
    QObject* o = clicked.first().first().value<QObject*>();
    QCOMPARE(o, labels[column]);
    QCOMPARE(o->property("actionID").toInt(), row == 0 ? 11 : 22);
    // Both labels of a row hold the same number, so it makes no difference which of them was hit.
    QCOMPARE(o->property("actionID"), labels[0]->property("actionID"));
}

void TestRiCardView::minimumPolicy()
{
    RiCardView card;
    card.setMinimumPolicy(true);
    QCOMPARE(card.sizePolicy(), QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum));
    // Switching back must lead to Preferred in both directions, not just leave Minimum as it was.
    card.setMinimumPolicy(false);
    QCOMPARE(card.sizePolicy(), QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred));
}

// The column "top" is the colour expected just below the card's upper edge, for a sheet and a
// value of the Status property. An empty status leaves the property unset.
void TestRiCardView::styleSheetPaintsTheCard_data()
{
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QColor>("top");

    QTest::newRow("light card") << "default" << QString() << QColor(212, 212, 212);
    QTest::newRow("dark card") << "default-dark" << QString() << QColor(35, 35, 35);
    QTest::newRow("light present") << "default"
                                   << "AN" << QColor(219, 252, 217);
    QTest::newRow("dark present") << "default-dark"
                                  << "AN" << QColor(42, 130, 38);
    QTest::newRow("light absent") << "default"
                                  << "AB" << QColor(212, 40, 48);
    QTest::newRow("dark absent") << "default-dark"
                                 << "AB" << QColor(179, 40, 48);
    // The blank after the letter is part of the value that is set.
    QTest::newRow("light in, other kind") << "default"
                                          << "I " << QColor(219, 219, 85);
    QTest::newRow("dark in, other kind") << "default-dark"
                                         << "I " << QColor(128, 51, 0);
    QTest::newRow("dark on the way") << "default-dark"
                                     << "AM" << QColor(0, 180, 230);
    // A value without a colour of its own must look like a card without a status, here 212 in all
    // three channels.
    QTest::newRow("unknown state shows the card") << "default"
                                                  << "XY" << QColor(212, 212, 212);
}

void TestRiCardView::styleSheetPaintsTheCard()
{
    QFETCH(QString, sheet);
    QFETCH(QString, status);
    QFETCH(QColor, top);

    QFile file(QStringLiteral(":/qss/%1.qss").arg(sheet));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QWidget host;
    // Set on the host and not on the application, so the sheet ends with this test row and can't
    // colour other tests.
    host.setStyleSheet(QString::fromUtf8(file.readAll()));
    host.resize(300, 300);
    auto* card = new RiCardView(&host);
    // Set before the host is shown. Style sheet rules that depend on a property are evaluated when
    // a widget is polished; a later change would need another polish to become visible.
    if (!status.isEmpty())
        card->setProperty("Status", status);
    card->addEntry(QStringLiteral("Name"), QStringLiteral("Meier"), 1);
    card->setGeometry(0, 0, 300, 300);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    const QImage image = card->grab().toImage();
    // Inside the rounded corners, above the first row: the card's own background.
    const QColor pixel = image.pixelColor(image.width() / 2, 2);
    // Six steps of leeway per channel: for the dark card's 35, values from 29 to 41 pass.
    QVERIFY2(qAbs(pixel.red() - top.red()) <= 6 && qAbs(pixel.green() - top.green()) <= 6
                 && qAbs(pixel.blue() - top.blue()) <= 6,
             qPrintable(pixel.name()));
}

RT750_TEST_MAIN(TestRiCardView)
#include "tst_ricardview.moc"
