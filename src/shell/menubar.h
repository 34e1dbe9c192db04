#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QToolBar>

class AppContext;
class QLabel;
class QPushButton;
class RiDrawer;
class RiPlatform;

// The main window's top bar: the menu button at the left, the page title filling the rest.
// The menu button opens the drawer over the left part of the main window; the bar keeps the
// drawer placed, sized and closed in step with the window.
class MenuBar : public QToolBar
{
    Q_OBJECT

public:
    MenuBar(AppContext& context, QWidget* parent);
    ~MenuBar() override;

    void setTitle(const QString& title);
    QString title() const;

    // Visible and not merely waiting to come back with the bar.
    bool isDrawerOpen() const;
    void openDrawer();
    void closeDrawer();

    RiDrawer* drawer() const;

    // The platform that asks the update question; by default the main window's.
    void setPlatform(RiPlatform* platform);
    RiPlatform* platform() const;

public slots:
    void onDrawerHeaderClick(QWidget* w);
    void onDrawerContentClick(QWidget* w);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void askUpdate();
    // Adds the camera entry once a camera is there.
    void offerCamera();
    void buildDrawer();
    void layoutDrawer();
    void refreshIcons();

    struct ItemIcon
    {
        QPointer<QLabel> label;
        QString name;
    };

    AppContext& m_context;

    QWidget* m_mainWindow;
    QPushButton* m_menuButton;
    QLabel* m_titleLabel;
    RiDrawer* m_drawer = nullptr;
    QPointer<RiPlatform> m_platform;
    bool m_reopen = false;
    bool m_updateAsking = false;
    bool m_cameraOffered = false;
    QSize m_iconSize;
    QList<ItemIcon> m_itemIcons;
    // The icon set the icons were taken from; a theme change loads the other one.
    bool m_iconsDark = false;
};
