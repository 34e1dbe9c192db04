#pragma once

#include "ui/abstractpage.h"

#include <QList>

class EinstellungenTabFarben;
class EinstellungenTabSettings;
class QToolBar;
class QToolButton;
class RiAnimStackedLayout;

// The program's own settings in tabs, switched from a tool bar below them.
class EinstellungenSystem : public AbstractPage
{
    Q_OBJECT

public:
    explicit EinstellungenSystem(AppContext& context);
    ~EinstellungenSystem() override;

    // Appends a tab and its tool button; the button's "actionID" is the tab's stack index,
    // which is also the result.
    int addTab(QWidget* tab, const QString& iconName, const QString& text, const QString& toolTip);

    RiAnimStackedLayout* tabStack() const { return m_stack; }
    QList<QToolButton*> toolButtons() const { return m_toolButtons; }
    EinstellungenTabSettings* settingsTab() const { return m_settingsTab; }

public slots:
    void onPageBarToolButtonClicked(bool checked);
    void onGPSsekundenUpdate(int msec);
    void onGPSAbstandUpdate(int abstand);
    void onGPSEnabled(bool enabled);

protected:
    bool event(QEvent* event) override;

private:
    void loadIcons();

    RiAnimStackedLayout* m_stack = nullptr;
    QToolBar* m_toolBar = nullptr;
    QList<QToolButton*> m_toolButtons;
    EinstellungenTabSettings* m_settingsTab = nullptr;
    EinstellungenTabFarben* m_farbenTab = nullptr;
};
