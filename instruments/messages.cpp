/*
 * Two switches over the same string numbers give a message box its text and its icon. They share
 * no state, and the texts are literals that stay valid for the whole run.
 */
#include "instruments/messages.h"

namespace kv {

const char* MessageText(int number) {
  switch (number) {
    case kStringCaption: return "Korvane DXi";
    case kStringSampleReplaced:
      return "This file contains sample(s) which has/have been replaced with sine wave.";
    case kStringOpenFailed: return "ERROR\nFailed to open file!";
    case kStringUnsupported: return "ERROR\nNot supported instrument file format!";
    case kStringWriteFailed: return "ERROR\nFile or disk error!";
    case kStringCreateFailed: return "ERROR\nFailed to create file!";
    default: return nullptr;
  }
}

MessageIcon MessageIconOf(int number) {
  switch (number) {
    case kStringOpenFailed:
    case kStringUnsupported:
    case kStringWriteFailed:
    case kStringCreateFailed: return MessageIcon::Warning;
    // Strings 1 and 5 end here with the unknown numbers, so a new warning needs its own case
    // above.
    default: return MessageIcon::Information;
  }
}

}  // namespace kv
