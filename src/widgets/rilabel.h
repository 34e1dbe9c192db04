#pragma once

#include <QElapsedTimer>
#include <QLabel>

#include <functional>

// A label that reports a click, a long press and a long hold, for mouse and touch.
// Its object name is "RiLabel"; the drawer's hit-test looks for it.
class RiLabel : public QLabel
{
    Q_OBJECT

public:
    explicit RiLabel(QWidget* parent = nullptr);
    explicit RiLabel(const QString& text, QWidget* parent = nullptr);
    ~RiLabel() override;

    int holdTime() const { return m_holdTime; }
    void setHoldTime(int ms) { m_holdTime = ms; }

    // Milliseconds since the last press; replaceable so that tests need not wait.
    void setClock(std::function<qint64()> elapsedMs);

signals:
    void clicked();
    void longHold();
    void longPress();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    qint64 elapsed() const;
    void restartTimer();

    int m_holdTime = 1000;
    QElapsedTimer m_timer;
    bool m_holdFired = false;
    std::function<qint64()> m_clock;
    qint64 m_clockStart = 0;
};
