#pragma once

#include <QWidget>

class QGridLayout;
class QLayout;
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
