#pragma once

#include <QPushButton>
#include <QString>

// The push button of the pages. Its look comes from a colour code (0 none, 1 to 5),
// a style code (0 flat, 1 outlined, 2 filled) and a size code (0, 1, 2); the style
// sheet is rebuilt on every Show so that a palette change is picked up.
class RiColoredButton : public QPushButton
{
    Q_OBJECT

public:
    RiColoredButton(const QString& text, int colourCode, int styleCode, int sizeCode, QWidget* parent = nullptr);
    ~RiColoredButton() override;

    int colourCode() const { return m_colourCode; }
    int styleCode() const { return m_styleCode; }
    int sizeCode() const { return m_sizeCode; }
    // The sheet text built at the last Show (empty before the first).
    QString styleSheetText() const { return m_styleSheetText; }

    // The sheet for the given codes; previous is returned for an unknown style code.
    static QString buildStyleSheet(int colourCode, int styleCode, int sizeCode, const QString& previous);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int m_colourCode;
    int m_styleCode;
    int m_sizeCode;
    QString m_styleSheetText;
};
