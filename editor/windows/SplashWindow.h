#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QTimer;

// The start-up window: shown for one second, then it shows the main window
// and goes away.
class SplashWindow : public QWidget
{
    Q_OBJECT
public:
    // showMain is called once, at the timer's first tick.
    explicit SplashWindow(std::function<void()> showMain, QWidget *parent = nullptr);

    QLabel *lblProductName = nullptr;
    QLabel *lblCompany = nullptr;
    QLabel *lblPlatform = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblCopyright = nullptr;
    QLabel *imgLogo = nullptr;
    QTimer *Timer1 = nullptr;

private:
    void tick();
    std::function<void()> m_showMain;
};
