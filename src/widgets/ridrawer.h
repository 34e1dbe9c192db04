#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QWidget>

class QFrame;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The side menu: a panel laid over the left part of its parent (a child, not a window of
// its own) with a header band, a scrolling list of items (an optional icon and a text
// each) and a footer band. It does its own hit-testing: a
// release maps to the label or row under the pointer, and one signal names that widget,
// which carries the caller's dynamic properties. A drag of more than 10 px scrolls and
// selects nothing. Placing, sizing and showing it is the caller's business.
class RiDrawer : public QWidget
{
    Q_OBJECT

public:
    using Properties = QList<QPair<QString, QVariant>>;

    // A height of 0 stands for the style's title-bar height.
    RiDrawer(QWidget* parent, double headerHeight, double itemHeight, double footerHeight);
    ~RiDrawer() override;

    void addHeaderLabel(const QString& text);
    void addFooterLabel(const QString& text);
    // The icon may be null; then the row holds only the text. Returns the row.
    QWidget* addItem(const QImage& icon, const QSize& iconSize, const QString& text, const Properties& properties);

    // Replaces the image of an item's icon label (as addItem gave it), at its size.
    void setItemIcon(QWidget* iconLabel, const QImage& icon);

    void clearHeader();
    void clearItems();
    void clearFooter();

    // 0 leaves the band's height as it is. A band or row whose text or icon needs more
    // room (a larger font) gets that instead.
    void setHeaderHeight(double h);
    void setFooterHeight(double h);
    // Fixes every row, 0 included.
    void setItemHeight(double h);

    double headerHeight() const { return m_headerHeight; }
    double itemHeight() const { return m_itemHeight; }
    double footerHeight() const { return m_footerHeight; }

    // For every item: its icon label (if any), its text label, its row.
    const QList<QWidget*>& items() const { return m_items; }
    const QList<QWidget*>& headerLabels() const { return m_headerLabels; }
    const QList<QWidget*>& footerLabels() const { return m_footerLabels; }
    QScrollArea* scrollArea() const { return m_scrollArea; }

    // The widget a release at pos (drawer coordinates) selects, and which band it is in;
    // null when it selects nothing.
    enum class Band
    {
        None,
        Header,
        Content,
        Footer
    };
    QWidget* hitTest(const QPoint& pos, Band* band = nullptr) const;

    // Chooses item w as a click on it would (contentClick); ignored for anything that is
    // not an item. The keyboard (Return, Enter, Space on the focused item) and a screen
    // reader's press come this way.
    void activateItem(QWidget* w);
    // The item text labels, which take the focus; Up and Down move it between them.
    QList<QWidget*> focusableItems() const;
    // Where the focus goes when the drawer closes while it holds it (the button that opened
    // it); without one, Qt's next in the tab order.
    void setReturnFocus(QWidget* w);

    static const char* const propertyName;

signals:
    void clicked();
    void headerClick(QWidget* w);
    void contentClick(QWidget* w);
    void footerClick(QWidget* w);

protected:
    bool event(QEvent* e) override;
    // The entries' keys: the scroll area around them would take Up and Down first.
    bool eventFilter(QObject* watched, QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QWidget* bandLabelAt(const QList<QWidget*>& labels, const QWidget* band, const QPoint& pos) const;
    QWidget* itemAt(const QPoint& pos) const;
    void fitList();
    bool keyPress(QKeyEvent* e);
    void clearList(QList<QWidget*>& list);
    void redrawIcons();
    void fitHeights();

    struct IconSource
    {
        QImage image;
        QSize size;
    };

    QPoint m_pressPos;
    bool m_moved = false;
    double m_headerHeight;
    double m_itemHeight;
    double m_footerHeight;
    QWidget* m_header;
    QWidget* m_content;
    QWidget* m_footer;
    QScrollArea* m_scrollArea;
    QFrame* m_separator1;
    QFrame* m_separator2;
    QHBoxLayout* m_headerLayout;
    QHBoxLayout* m_footerLayout;
    QVBoxLayout* m_contentLayout;
    QVBoxLayout* m_mainLayout;
    QList<QWidget*> m_headerLabels;
    QList<QWidget*> m_items;
    QList<QWidget*> m_footerLabels;
    QPointer<QWidget> m_returnFocus;
    // The icon labels' images, drawn again when the screen (its pixel ratio) changes.
    QHash<QLabel*, IconSource> m_icons;
};
