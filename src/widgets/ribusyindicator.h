#pragma once

#include <QColor>
#include <QDialog>
#include <QPixmap>
#include <QString>

class QTimer;

// The waiting overlay: a frameless translucent window that darkens what lies below
// and shows a spinner turning by 30 degrees every 50 ms. On show it takes its parent's size.
class RiBusyIndicator : public QDialog
{
    Q_OBJECT

public:
    enum SpinnerStyle
    {
        Bars = 0,
        Dots = 1,
        Ring = 2
    };

    explicit RiBusyIndicator(QWidget* parent = nullptr);
    ~RiBusyIndicator() override;

    int angle() const { return m_angle; }
    int spinnerStyle() const { return m_spinnerStyle; }
    QTimer* timer() const { return m_timer; }

    // The pixmap cache key of the spinner for the current size, angle and style.
    QString cacheKey() const;
    // Side length of the spinner square for the current size.
    int spinnerSize() const;

public slots:
    void rotate();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QPixmap drawSpinner(int size) const;

    QTimer* m_timer;
    int m_angle = 0;
    int m_spinnerStyle = Ring;
    QColor m_spinnerColour;
};
