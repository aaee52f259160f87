#!/usr/bin/env python3
"""Presses a key in an X window through XTEST, the way a keyboard does, then times what follows.

    xkey.py WINDOW KEYS screen X Y W H   changes of that part of the screen (root coordinates)
    xkey.py WINDOW KEYS file PATH        changes of the file's modification time and size

KEYS is one key or a combination ("3", "ctrl+s"), or "-" for none. Prints, one a line as they happen, the wall clock
(ms since the epoch) when the key went out ("sent T") and of every change seen ("change T"), until
it is ended or LIMIT_MS passed.
"""
import ctypes
import ctypes.util
import os
import sys
import time

LIMIT_MS = float(os.environ.get('LIMIT_MS', '30000'))

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library('X11') or 'libX11.so.6')
xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library('Xtst') or 'libXtst.so.6')
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XDestroyImage = None  # a macro; the image's own destroy function is called instead
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


class XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.POINTER(ctypes.c_char)),
                ('byte_order', ctypes.c_int), ('bitmap_unit', ctypes.c_int),
                ('bitmap_bit_order', ctypes.c_int), ('bitmap_pad', ctypes.c_int), ('depth', ctypes.c_int),
                ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int),
                ('red_mask', ctypes.c_ulong), ('green_mask', ctypes.c_ulong), ('blue_mask', ctypes.c_ulong),
                ('obdata', ctypes.c_char_p),
                ('destroy_image', ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


KEYSYMS = {'ctrl': 'Control_L', 'shift': 'Shift_L', 'alt': 'Alt_L', 'end': 'End', 'home': 'Home'}
ZPIXMAP = 2
ALL_PLANES = 0xFFFFFFFF


def main():
    window = int(sys.argv[1], 0)
    keys = sys.argv[2]
    mode = sys.argv[3]
    dpy = x11.XOpenDisplay(None)
    if not dpy:
        sys.exit('cannot open the display')
    root = x11.XDefaultRootWindow(dpy)

    if mode == 'screen':
        x, y, w, h = (int(v) for v in sys.argv[4:8])

        def probe():
            ptr = x11.XGetImage(dpy, root, x, y, w, h, ALL_PLANES, ZPIXMAP)
            img = ctypes.cast(ptr, ctypes.POINTER(XImage)).contents
            data = ctypes.string_at(img.data, img.bytes_per_line * img.height)
            img.destroy_image(ptr)
            return data
    else:
        path = sys.argv[4]

        def probe():
            try:
                s = os.stat(path)
                return (s.st_mtime_ns, s.st_size)
            except FileNotFoundError:
                return None

    codes = []
    for name in [] if keys == '-' else keys.split('+'):
        sym = x11.XStringToKeysym(KEYSYMS.get(name.lower(), name).encode())
        code = x11.XKeysymToKeycode(dpy, sym)
        if not code:
            sys.exit(f'no key code for {name}')
        codes.append(code)

    x11.XSetInputFocus(dpy, window, 2, 0)  # RevertToParent, CurrentTime
    x11.XSync(dpy, 0)
    before = probe()
    sent = time.time() * 1000
    for code in codes:
        xtst.XTestFakeKeyEvent(dpy, code, 1, 0)
    for code in reversed(codes):
        xtst.XTestFakeKeyEvent(dpy, code, 0, 0)
    x11.XFlush(dpy)

    print(f'sent {sent:.3f}', flush=True)
    last = before
    start = time.monotonic()
    while (time.monotonic() - start) * 1000 < LIMIT_MS:
        value = probe()
        if value != last:
            print(f'change {time.time() * 1000:.3f}', flush=True)
            last = value
        time.sleep(0.002)


main()
