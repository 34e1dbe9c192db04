#pragma once

#include <QList>
#include <QWidget>

class QGridLayout;
class QLayout;
class QVBoxLayout;
class QLayoutItem;

// A card drawn by the style sheet ("CardView"), holding rows stacked from the top.
// A click on any of its labels is reported with that label, which carries "actionID".
class RiCardView : public QWidget
{
    Q_OBJECT

public:
    explicit RiCardView(QWidget* parent = nullptr);
    ~RiCardView() override;

    void addEntry(const QString& label, const QString& value, int actionID);
    void addLayout(QLayout* layout);
    int itemCount() const;
    QLayoutItem* itemAt(int index) const;
    void setMinimumPolicy(bool on);

    // Reports label as clicked when it is one of this card's labels with an action (an
    // "actionID" other than -1): the keyboard and a screen reader's press come this way.
    void activate(QObject* label);
    static bool hasAction(const QObject* label);

signals:
    void clicked(QObject* o);

protected:
    void paintEvent(QPaintEvent* e) override;
    // Return, Enter or Space on a focused value with an action.
    bool eventFilter(QObject* watched, QEvent* e) override;

private slots:
    void onClick();

private:
    void appendRow(QLayout* layout);

    int m_rows = 0;
    int m_columnSpan = 2;
    QGridLayout* m_grid = nullptr;
    QWidget* m_spacer = nullptr;
};

// Cards made and shown together, one below the other. A long list of cards is built as
// a column of these: showing a batch, laying it out and placing its cards touch only its
// own cards, never all the cards before it, so each batch costs the same however many
// came before.
class RiCardBatch : public QWidget
{
    Q_OBJECT

public:
    // spacing: between the cards, as between the batches of the column.
    explicit RiCardBatch(int spacing, QWidget* parent = nullptr);
    ~RiCardBatch() override;

    // Appends card, which should have the batch as its parent.
    void addCard(RiCardView* card);
    const QList<RiCardView*>& cards() const { return m_cards; }
    // Shows itself when one of its cards is shown, hides itself otherwise, so that a
    // batch whose cards a search hid leaves no gap.
    void followCards();

private:
    QVBoxLayout* m_layout = nullptr;
    QList<RiCardView*> m_cards;
};
