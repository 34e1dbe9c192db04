#pragma once

#include "ui/abstractpage.h"

#include <QFrame>
#include <QImage>
#include <QString>
#include <QStringList>

class QLabel;
class RiColoredButton;

// The frame below the business card's form: the card as a QR symbol, dark modules on
// white with its quiet zone in either theme, drawn with a whole number of device pixels
// per module so that a phone can scan it off the screen.
class QrSymbolFrame : public QFrame
{
    Q_OBJECT

public:
    explicit QrSymbolFrame(QWidget* parent = nullptr);
    ~QrSymbolFrame() override;

    // Encodes the text's UTF-8 bytes; an empty text (or one too long for a symbol) clears it.
    void setText(const QString& text);
    // One pixel per module, the quiet zone included; null while there is no symbol.
    QImage symbol() const { return m_symbol; }
    // Device pixels per module at the current size (0 without a symbol).
    int moduleSize() const;

    static QImage encode(const QByteArray& data);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_symbol;
};

// The user's business card as the time server delivers it, in six rows,
// and as a vCard 2.1 text shown as a QR code. Escape does not leave this page; Cancel and
// the menu do.
class QRCodePage : public AbstractPage
{
    Q_OBJECT

public:
    explicit QRCodePage(AppContext& context);
    ~QRCodePage() override;

    void setCardName(const QString& text);
    void setCardCell(const QString& text);
    void setCardVoice(const QString& text);
    void setCardText(const QString& text);
    void setCardEmail(const QString& text);
    void setCardDepartment(const QString& text);
    // Name, mobile, two office phones, e-mail, department, through the setters in that order.
    void setBusinessCard(const QStringList& fields);
    // Asks the server for the user's card through the list family and shows it; a failed
    // exchange is said and keeps what the page showed. False without a list family.
    bool refresh();

    // The six row values, in row order.
    QStringList businessCard() const;
    QString cardText() const { return m_cardText; }
    QrSymbolFrame* symbolFrame() const { return m_frame; }

public slots:
    void abbruchButtonClicked();

protected:
    // The plain widget handling: not the page base's Escape.
    bool event(QEvent* event) override;

private:
    void setValue(int row, const QString& text);
    void rebuildCardText();
    // Mobile and the two office phones: asks whether to call the row's number.
    void offerCall(int row);

    static constexpr int kRows = 6;
    static constexpr int kFirstPhoneRow = 1;
    static constexpr int kLastPhoneRow = 3;
    QLabel* m_values[kRows] = {};
    QrSymbolFrame* m_frame = nullptr;
    RiColoredButton* m_cancelButton = nullptr;
    QString m_cardText;
};
