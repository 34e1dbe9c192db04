/*
 * Builds a page from a single centred, wrapping label with the title, and leaves its other
 * behaviour to AbstractPage.
 */
#include "pages/standinpage.h"

#include <QLabel>
#include <QVBoxLayout>

StandInPage::StandInPage(QWidget* mainWindow, const QString& title)
    : AbstractPage(mainWindow)
    , m_title(title)
    , m_titleLabel(new QLabel(title, this))
{
    setObjectName(QStringLiteral("StandInPage"));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setWordWrap(true);
    auto* layout = new QVBoxLayout;
    layout->addWidget(m_titleLabel);
    setLayout(layout);
}

StandInPage::~StandInPage() = default;
