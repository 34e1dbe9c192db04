#pragma once

#include <QAbstractItemView>
#include <QColor>
#include <QGraphicsView>
#include <QList>
#include <QStringList>

class QGraphicsProxyWidget;
class QGraphicsScene;
class QTableWidget;
class QTableWidgetItem;
class QTouchEvent;

// A table shown through a proxy in its own scene, so that it can be dragged and flicked
// by finger or mouse with its scroll bars hidden. Ctrl + wheel and a two-finger pinch
// scale it, from 0.5 to 3; the factor is kept across runs in "libqt_ritablewidget_zoom".
class RiTableWidget : public QGraphicsView
{
    Q_OBJECT

public:
    explicit RiTableWidget(QWidget* parent = nullptr);
    ~RiTableWidget() override;

    int rowCount() const;
    int columnCount() const;
    void setRowCount(int rows);
    void setColumnCount(int columns);
    QTableWidgetItem* item(int row, int column) const;
    void setItem(int row, int column, QTableWidgetItem* item);
    QTableWidgetItem* horizontalHeaderItem(int column) const;
    void setHorizontalHeaderLabels(const QStringList& labels);
    QList<QTableWidgetItem*> findItems(const QString& text, Qt::MatchFlags flags) const;

    double zoom() const { return m_zoom; }
    // The embedded table, for tests and for the page's own look.
    QTableWidget* table() const { return m_table; }

    // Row background of a presence state ("AN", "AB"); invalid for any other state.
    static QColor statusColor(const QString& status, bool dark);
    // Background of the rows a search found.
    static QColor highlightColor(bool dark);

    static constexpr double minimumZoom = 0.5;
    // Beyond this a cell no longer fits the view; a stored factor is held to it too.
    static constexpr double maximumZoom = 3.0;
    static const char* zoomKey;

public slots:
    void scrollToItem(const QTableWidgetItem* item,
                      QAbstractItemView::ScrollHint hint = QAbstractItemView::EnsureVisible);
    void insertRow(int row);
    void insertColumn(int column);
    void removeRow(int row);
    void removeColumn(int column);
    void clear();
    void clearContents();

protected:
    bool event(QEvent* e) override;
    // Wheel and touch reach the viewport first; both paths zoom alike.
    bool viewportEvent(QEvent* e) override;

private:
    bool zoomEvent(QEvent* e);
    bool keyEvent(QEvent* e);
    void touchEvent(QTouchEvent* touch);
    void setZoom(double zoom);
    void applyZoom();
    void layoutTable();

    double m_zoom = 1.0;
    QGraphicsScene* m_scene = nullptr;
    QTableWidget* m_table = nullptr;
    QGraphicsProxyWidget* m_proxy = nullptr;
    bool m_fingerScrolling = false;
    // The key event this view is handing to its scene, and whether it came back from the table.
    QEvent* m_keyInScene = nullptr;
    bool m_keyCameBack = false;
};
