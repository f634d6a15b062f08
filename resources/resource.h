// Resource ids shared by the .rc file and the code.
#pragma once

#define QF_ICON_MAIN 1  // the window's icon
#define QF_ICON_TRAY 2  // the hidden picture whose handle is the tray icon
