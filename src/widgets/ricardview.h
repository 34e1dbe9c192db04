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

signals:
    void clicked(QObject* o);

protected:
    void paintEvent(QPaintEvent* e) override;

private slots:
    void onClick();

private:
    void appendRow(QLayout* layout);

    int m_rows = 0;
    int m_columnSpan = 2;
    QGridLayout* m_grid = nullptr;
    QWidget* m_spacer = nullptr;
};
