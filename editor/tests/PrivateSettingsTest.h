#pragma once

// A test suite whose settings (QSettings, INI format) live in a folder of its
// own, so the user's remembered choices neither leak in nor get changed.

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class PrivateSettingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        settingsDir = new QTemporaryDir;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir->path());
    }
    static void TearDownTestSuite()
    {
        delete settingsDir;
        settingsDir = nullptr;
    }

    static inline QTemporaryDir *settingsDir = nullptr;
};
