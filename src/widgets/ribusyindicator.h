#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QPushButton;
class QTimer;

// The waiting overlay: a child of the window it covers, which veils what lies below and
// shows a spinner turning by 30 degrees every 50 ms. On show it takes its parent's size.
// Where the window system composites translucent windows the veil is the dark one;
// without a compositor a light one, so the window never turns black. A wait that goes on
// offers a cancel button. A plain widget, not a dialog: a dialog inside the window would
// centre itself and take part in the window's key and focus handling.
class RiBusyIndicator : public QWidget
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

    // Whether the window system shows translucency (a compositor runs). -1 detects it
    // (the default), 0 and 1 decide it, for tests.
    static bool translucencySupported();
    static void setTranslucencyOverride(int value);
    // The colour of the veil for the current window system.
    static QColor veilColour();

    // How long the indicator is shown before it offers to cancel (2000 ms).
    void setCancelDelayMs(int ms);
    QPushButton* cancelButton() const { return m_cancelButton; }

signals:
    // The user no longer wants to wait.
    void cancelRequested();

public slots:
    void rotate();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QPixmap drawSpinner(int size) const;
    void placeCancelButton();

    QTimer* m_timer;
    QTimer* m_cancelTimer;
    QPushButton* m_cancelButton;
    int m_angle = 0;
    int m_spinnerStyle = Ring;
    QColor m_spinnerColour;
};
