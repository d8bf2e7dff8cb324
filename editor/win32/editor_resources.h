// Numbers of the editor's resources in KVDXi.dll, shared by the resource
// script and the code.
#pragma once

#define KV_DIALOG_EDITOR 200
#define KV_DIALOG_VALUE 214
#define KV_DIALOG_MODWHEEL 215
#define KV_MENU_EDITOR 217
#define KV_DIALOG_ABOUT 235

#define KV_CONTROL_VALUE_TEXT 1000
#define KV_CONTROL_MODWHEEL_LIST 1001

#define KV_COMMAND_HELP 32768
#define KV_COMMAND_ABOUT 32769

