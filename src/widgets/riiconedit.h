#pragma once

#include <QIcon>
#include <QLineEdit>
#include <QPoint>

// The line edit of the forms. It can show an icon at its left or right end that
// reports clicks (iconClick); in password mode a click on the icon reveals the
// password, but only one the user typed, never one the program filled in.
class RiIconEdit : public QLineEdit
{
    Q_OBJECT

public:
    enum IconPosition
    {
        IconLeft = 1,
        IconRight = 2
    };

    explicit RiIconEdit(QWidget* parent = nullptr);
    ~RiIconEdit() override;

    void setIcon(const QIcon& icon);
    QIcon icon() const { return m_icon; }
    // 1 = left, 2 = right (default); other values behave as left.
    void setIconPosition(int position);
    int iconPosition() const { return m_iconPosition; }

    void setPasswordMode(bool on);
    bool passwordMode() const { return m_passwordMode; }
    bool isRevealed() const { return m_revealed; }

    // Text set by the program; in password mode it hides the text and forbids revealing it.
    void setText(const QString& text);

    // The icon zone in widget coordinates; empty when there is no icon.
    QRect iconZone() const;

signals:
    void iconClick();

public slots:
    virtual void onIconClick();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private slots:
    void onTextEdited(const QString& text);

private:
    int currentIconX() const;
    bool inIconZone(const QPoint& pos) const;
    void applyEchoMode();

    int m_iconX = 0;
    bool m_userTyped = false;
    bool m_passwordMode = false;
    bool m_revealed = false;
    // Some characters of the text were put there by the program, not typed.
    bool m_programChars = false;
    bool m_replacingAll = false;
    QPoint m_pressPos;
    QIcon m_icon;
    int m_iconPosition = IconRight;
};
