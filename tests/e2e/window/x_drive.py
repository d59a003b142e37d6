#!/usr/bin/env python3
"""Drives a window on an X server the way a user would, through XTEST.

usage: x_drive.py wait TITLE           wait until a top-level window is titled TITLE
       x_drive.py point TITLE          move the pointer into that window
       x_drive.py key KEYSYM...        press and release keys ("ctrl+a" chords too)
       x_drive.py type TEXT            type TEXT (letters, digits, "." and "-")
       x_drive.py close TITLE          ask the window to close, as a window manager does

Talks to $DISPLAY only: libX11 and libXtst through ctypes, no other module.
"""
import ctypes
import ctypes.util
import sys
import time

x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = Window
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                           ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x11.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XInternAtom.restype = Atom
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int,
                                      ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(Window)]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_ulong]

CHORD = {"ctrl": "Control_L", "shift": "Shift_L", "alt": "Alt_L"}
NAMED = {".": "period", "-": "minus", " ": "space"}


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]


def windows(display, parent):
    root, up = Window(), Window()
    children = ctypes.POINTER(Window)()
    count = ctypes.c_uint()
    if not x11.XQueryTree(display, parent, ctypes.byref(root), ctypes.byref(up), ctypes.byref(children),
                          ctypes.byref(count)):
        return []
    found = [children[i] for i in range(count.value)]
    if children:
        x11.XFree(children)
    return found


def title_of(display, window):
    name = ctypes.c_char_p()
    if x11.XFetchName(display, window, ctypes.byref(name)) and name.value is not None:
        text = name.value.decode("utf-8", "replace")
        x11.XFree(name)
        return text
    return None


def find(display, title, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for window in windows(display, x11.XDefaultRootWindow(display)):
            if title_of(display, window) == title:
                return window
        time.sleep(0.1)
    sys.exit(f"x_drive.py: no window titled {title!r}")


def keycode(display, name):
    code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(NAMED.get(name, name).encode()))
    if not code:
        sys.exit(f"x_drive.py: no key for {name!r}")
    return code


def press(display, chord):
    codes = [keycode(display, CHORD.get(part, part)) for part in chord.split("+")] if len(chord) > 1 \
        else [keycode(display, chord)]
    for code in codes:
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
    for code in reversed(codes):
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
    x11.XSync(display, 0)
    time.sleep(0.02)


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("x_drive.py: cannot open $DISPLAY")
    command, args = argv[1], argv[2:]
    if command == "wait":
        find(display, args[0])
    elif command == "point":
        window = find(display, args[0])
        x, y, child = ctypes.c_int(), ctypes.c_int(), Window()
        x11.XTranslateCoordinates(display, window, x11.XDefaultRootWindow(display), 200, 200,
                                  ctypes.byref(x), ctypes.byref(y), ctypes.byref(child))
        xtst.XTestFakeMotionEvent(display, -1, x.value, y.value, 0)
        x11.XSync(display, 0)
    elif command == "key":
        for chord in args:
            press(display, chord)
    elif command == "type":
        for char in args[0]:
            press(display, char)
    elif command == "close":
        window = find(display, args[0])
        event = XEvent()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        x11.XSync(display, 0)
    else:
        sys.exit(__doc__)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
