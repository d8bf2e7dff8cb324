// Resource numbers of SetupKVDXi.exe, shared by its resource script and code.
#pragma once

#define IDD_LICENCE 100
#define IDD_DESTINATION 101

#define IDC_LICENCE_TEXT 1000
#define IDC_DESTINATION_PATH 1000
#define IDC_DRIVES 1002
#define IDC_FOLDERS 1004
