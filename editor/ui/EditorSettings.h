#pragma once

#include <QSettings>
#include <memory>

// The user's choices that outlive a run (which language aids are on, and the
// like), in ~/.config/scrivel3/scrivel3.conf. The designed program kept no
// settings; only what was added beside it is stored here.
inline std::unique_ptr<QSettings> editorSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("scrivel3"),
                                       QStringLiteral("scrivel3"));
}
