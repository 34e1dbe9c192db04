#include "widgets/rilogindialog.h"

#include "core/catalogids.h"
#include "core/textcatalog.h"
#include "core/xtextids.h"
#include "widgets/riiconedit.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// "Personal Nr.:" is read without its colon.
QString accessibleCaption(const QString& caption)
{
    // Trimming comes first so that a trailing space cannot hide the colon, and again at the end
    // for a space before it: "Name : " becomes "Name".
    QString name = caption.trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    return name.trimmed();
}

// A field of blanks holds no personnel number or PIN; the identity of the zero card
// would be stored and used for the login.
bool holdsValue(const QString& text)
{
    return !text.trimmed().isEmpty();
}

} // namespace

RiLoginDialog::RiLoginDialog(QWidget* parent)
    : QDialog(parent)
    , m_messageLabel(new QLabel(this))
    , m_userLabel(new QLabel(this))
    , m_userNameEdit(new QLineEdit(this))
    , m_passwordLabel(new QLabel(this))
    , m_passwordEdit(new RiIconEdit(this))
    , m_hintLabel(new QLabel(this))
    , m_buttonBox(new QDialogButtonBox(this))
    , m_okButton(m_buttonBox->addButton(QStringLiteral(" OK "), QDialogButtonBox::AcceptRole))
{
    setObjectName(QStringLiteral("RiLoginDialog"));
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    m_userLabel->setObjectName(QStringLiteral("userLabel"));
    m_userNameEdit->setObjectName(QStringLiteral("userNameEdit"));
    m_passwordLabel->setObjectName(QStringLiteral("passwordLabel"));
    m_passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    m_hintLabel->setObjectName(QStringLiteral("hintLabel"));
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_okButton->setObjectName(QStringLiteral("okButton"));

    m_messageLabel->setTextFormat(Qt::RichText);
    m_passwordEdit->setPasswordMode(true);
    // The captions name the fields for a screen reader; the padded button text would be
    // read with its spaces.
    m_userLabel->setBuddy(m_userNameEdit);
    m_passwordLabel->setBuddy(m_passwordEdit);
    m_okButton->setAccessibleName(ptxFirst(kPtxOkCancel));

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_messageLabel, 0, 0, 1, 2);
    grid->addWidget(m_userLabel, 1, 0);
    grid->addWidget(m_userNameEdit, 1, 1);
    grid->addWidget(m_passwordLabel, 2, 0);
    grid->addWidget(m_passwordEdit, 2, 1);
    grid->addWidget(m_hintLabel, 3, 0, 1, 2);
    grid->addWidget(m_buttonBox, 4, 0, 1, 2);

    m_hintLabel->setTextFormat(Qt::PlainText);
    m_hintLabel->setWordWrap(true);
    connect(m_okButton, &QPushButton::clicked, this, &RiLoginDialog::acceptLogin);
    connect(m_userNameEdit, &QLineEdit::textChanged, this, &RiLoginDialog::updateAcceptable);
    connect(m_passwordEdit, &QLineEdit::textChanged, this, &RiLoginDialog::updateAcceptable);
    updateAcceptable();
    setWindowTitle(QString());
    setModal(true);
    setTabOrder(m_userNameEdit, m_passwordEdit);
    setTabOrder(m_passwordEdit, m_okButton);
}

RiLoginDialog::~RiLoginDialog() = default;

void RiLoginDialog::setMessage(const QString& text)
{
    m_messageLabel->setText(text);
}

void RiLoginDialog::setUserLabel(const QString& text)
{
    m_userLabel->setText(text);
    m_userNameEdit->setAccessibleName(accessibleCaption(text));
}

void RiLoginDialog::setPasswordLabel(const QString& text)
{
    m_passwordLabel->setText(text);
    m_passwordEdit->setAccessibleName(accessibleCaption(text));
}

QString RiLoginDialog::userName() const
{
    return m_userNameEdit->text();
}

QString RiLoginDialog::password() const
{
    return m_passwordEdit->text();
}

void RiLoginDialog::updateAcceptable()
{
    QStringList missing;
    if (!holdsValue(m_userNameEdit->text()))
        missing.append(xtxFirst(kXtxEnterNumberPin));
    if (!holdsValue(m_passwordEdit->text()))
        missing.append(xtxSecond(kXtxEnterNumberPin));
    m_hintLabel->setText(missing.join(QLatin1Char(' ')));
    m_hintLabel->setVisible(!missing.isEmpty());
    m_okButton->setEnabled(missing.isEmpty());
    m_okButton->setAccessibleDescription(m_hintLabel->text());
}

void RiLoginDialog::acceptLogin()
{
    if (!m_okButton->isEnabled())
        return;
    const QString username = m_userNameEdit->text();
    const QString password = m_passwordEdit->text();
    emit loginAccepted(username, password);
    // Accepted, so that a caller looking at the result of exec() sees the login.
    accept();
}
