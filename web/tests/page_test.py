#!/usr/bin/python3
"""The page in headless Chromium, its results held against huehost's.

page_test.py PAGE HUEHOST ARTEFACTS: PAGE is the built index.html, HUEHOST
the reference host, ARTEFACTS the folder that receives screenshot.png.
"""
import base64
import functools
import http.server
import os
import pathlib
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import zlib

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

PAGE = HUEHOST = ARTEFACTS = None
WAIT = 20


# --- PNG files, 8 bits a sample, as the fixtures and the comparisons need ---

def write_png(path, width, height, channels, pixels):
    colour_type = {1: 0, 3: 2, 4: 6}[channels]
    stride = width * channels
    raw = b''.join(b'\0' + pixels[y * stride:(y + 1) * stride] for y in range(height))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n'
                + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, colour_type, 0, 0, 0))
                + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def read_png(data):
    """(width, height, channels, pixels) of a non-interlaced 8-bit grey, RGB or RGBA PNG; checks every CRC."""
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'no PNG signature'
    at, idat, header = 8, b'', None
    while True:
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack('>I', data[at + 8 + length:at + 12 + length])
        assert crc == zlib.crc32(kind + body), f'bad CRC in {kind}'
        at += 12 + length
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        elif kind == b'IEND':
            break
    width, height, depth, colour_type, _, _, interlace = header
    assert depth == 8 and interlace == 0 and colour_type in (0, 2, 6), header
    channels = {0: 1, 2: 3, 6: 4}[colour_type]
    raw = zlib.decompress(idat)
    stride = width * channels
    out = bytearray(stride * height)
    previous = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out[y * stride:(y + 1) * stride] = line
        previous = line
    return width, height, channels, bytes(out)


def read_file(path):
    with open(path, 'rb') as f:
        return f.read()


def rgb_of(image):
    """A decoded PNG's pixels as red, green, blue, three bytes a pixel; alpha must be 255 throughout."""
    width, height, channels, pixels = image
    if channels == 3:
        return pixels
    if channels == 1:
        return bytes(v for v in pixels for _ in range(3))
    assert all(a == 255 for a in pixels[3::4]), 'alpha below 255'
    return b''.join(pixels[i:i + 3] for i in range(0, len(pixels), 4))


def hue_of(r, g, b):
    """A colour's hue in whole degrees, as the plug-in takes it before it adds the slider's turn."""
    if r == g == b:
        return None
    high = max(r, g, b)
    delta = float(high - min(r, g, b))
    if r == high:
        h0 = float(int(((g - b) * 60) / delta + 360.0) % 360)
    elif g == high:
        h0 = ((b - r) * 60) / delta + 120.0
    else:
        h0 = ((r - g) * 60) / delta + 240.0
    return int(h0 + 360.0) % 360


def huehost(*args):
    subprocess.run([HUEHOST, '-q', *args], check=True, stdout=subprocess.DEVNULL)


def first_difference(want, got, width):
    for i in range(0, min(len(want), len(got)), 3):
        if want[i:i + 3] != got[i:i + 3]:
            p = i // 3
            return f'pixel ({p % width}, {p // width}): huehost {tuple(want[i:i + 3])}, page {tuple(got[i:i + 3])}'
    return f'lengths {len(want)} and {len(got)}'


def start_browser(*extra, language=None):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which('chromium') or '/usr/bin/chromium'
    profile = tempfile.mkdtemp(prefix='hueh-page-profile-')
    for flag in ('--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update', '--disable-sync',
                 f'--user-data-dir={profile}', '--window-size=1280,1000', *extra):
        options.add_argument(flag)
    # Chromium refuses to start as root with its sandbox on.
    if hasattr(os, 'geteuid') and os.geteuid() == 0:
        options.add_argument('--no-sandbox')
    if language:
        options.add_argument(f'--lang={language}')
        options.add_experimental_option('prefs', {'intl.accept_languages': language})
    driver = webdriver.Chrome(options=options,
                              service=Service(shutil.which('chromedriver') or '/usr/bin/chromedriver'))
    driver.get(pathlib.Path(PAGE).as_uri())
    return driver, profile


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Page:
    """One browser on the page, driven through the page's own inputs."""

    def __init__(self, driver):
        self.driver = driver

    def element(self, id):
        return self.driver.find_element(By.ID, id)

    def wait(self, condition, what):
        try:
            return WebDriverWait(self.driver, WAIT).until(lambda d: condition())
        except TimeoutException:
            raise AssertionError(f'timed out waiting for {what}; message: {self.element("message").text!r}')

    def choose(self, id, path):
        self.element(id).send_keys(path)

    def type_into(self, id, text):
        field = self.element(id)
        field.clear()
        field.send_keys(str(text))

    def click(self, id):
        self.element(id).click()

    def result_png(self):
        """The bytes behind the download link, once it is ready for the current inputs."""
        self.wait(lambda: self.element('download').get_attribute('data-ready') is not None, 'the download')
        encoded = self.driver.execute_async_script('''
            const done = arguments[arguments.length - 1];
            fetch(document.getElementById('download').href).then(r => r.arrayBuffer()).then(buffer => {
              const bytes = new Uint8Array(buffer);
              let text = '';
              for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
              done(btoa(text));
            });''')
        return base64.b64decode(encoded)

    def message(self):
        box = self.element('message')
        self.wait(lambda: box.get_attribute('data-code') is not None, 'a message')
        return box.get_attribute('data-code'), box.text


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix='hueh-page-')
        # The host's own chart, with its ramp across the width, and what
        # huehost makes of them.
        huehost('demo', cls.fixture('demo-out.png'), '--picture', cls.fixture('demo.png'),
                '--slider', cls.fixture('ramp-h.png'))
        # Noise: every kind of colour, greys among them, at a size no vector width divides.
        rng = random.Random(29)
        cls.w, cls.h = 67, 41
        pixels = bytearray(rng.getrandbits(8) for _ in range(cls.w * cls.h * 3))
        for i in range(0, len(pixels), 3 * 11):
            pixels[i + 1] = pixels[i + 2] = pixels[i]
        write_png(cls.fixture('noise.png'), cls.w, cls.h, 3, bytes(pixels))
        write_png(cls.fixture('ramp-v.png'), cls.w, cls.h, 1,
                  bytes(y * 255 // (cls.h - 1) for y in range(cls.h) for _ in range(cls.w)))
        # A colour slider image: only its blue byte counts.
        write_png(cls.fixture('slider.png'), cls.w, cls.h, 3,
                  bytes(rng.getrandbits(8) for _ in range(cls.w * cls.h * 3)))
        # Alpha: mostly opaque, with a few levels below 255 among them.
        rgba = bytearray()
        for i in range(cls.w * cls.h):
            rgba += pixels[3 * i:3 * i + 3] + bytes([(0, 1, 128, 254)[i % 4] if i % 5 == 0 else 255])
        write_png(cls.fixture('alpha.png'), cls.w, cls.h, 4, bytes(rgba))
        # A JPEG, whose decoding the browser and huehost share.
        huehost('demo', cls.fixture('demo.jpg'), '--quality', '85')
        write_png(cls.fixture('small.png'), 5, 4, 3, bytes(60))
        with open(cls.fixture('notes.png'), 'w') as f:
            f.write('not a picture at all\n')
        # A header that claims 40000 x 30000 pixels.
        ihdr = struct.pack('>IIBBBBB', 40000, 30000, 8, 2, 0, 0, 0)
        with open(cls.fixture('huge.png'), 'wb') as f:
            f.write(b'\x89PNG\r\n\x1a\n' + struct.pack('>I', 13) + b'IHDR' + ihdr
                    + struct.pack('>I', zlib.crc32(b'IHDR' + ihdr)))
        cls.driver, cls.profile = start_browser()
        cls.page = Page(cls.driver)

    @classmethod
    def fixture(cls, name):
        return os.path.join(cls.dir, name)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        # Each test on a page fresh from the file.
        self.driver.get(pathlib.Path(PAGE).as_uri())

    def assert_same_as_huehost(self, photo, slider, want_png):
        want_image = read_png(read_file(want_png))
        got_image = read_png(self.page.result_png())
        self.assertEqual(want_image[:2], got_image[:2], 'size')
        want, got = rgb_of(want_image), rgb_of(got_image)
        self.assertTrue(want == got, f'{photo} by {slider}: {first_difference(want, got, want_image[0])}')

    def test_catalogue_shown_as_the_module_reports_it(self):
        self.page.wait(lambda: self.page.element('catalogue-key').text == 'hueh', 'the catalogue')
        self.assertEqual(self.page.element('catalogue-name').text, '色相変更スライダー')

    def test_result_and_download_are_huehosts_bytes(self):
        page, f = self.page, self.fixture
        cases = [  # photo, how the page is set, huehost's slider argument
            ('demo.png', 'kind-ramp-h', f('ramp-h.png')),
            ('noise.png', 0, '0'),
            ('noise.png', 1, '1'),
            ('noise.png', 128, '128'),
            ('noise.png', 255, '255'),
            ('noise.png', 'kind-ramp-v', f('ramp-v.png')),
            ('noise.png', 'slider.png', f('slider.png')),
            ('demo.jpg', 100, '100'),
        ]
        for photo, setting, slider in cases:
            with self.subTest(photo=photo, slider=setting):
                page.choose('photo', f(photo))
                if isinstance(setting, int):
                    page.type_into('slider-value', setting)
                elif setting.endswith('.png'):
                    page.choose('slider-file', f(setting))
                else:
                    page.click(setting)
                want = f('want.png')
                if photo == 'demo.png':
                    want = f('demo-out.png')
                else:
                    huehost('blend', f(photo), slider, want)
                self.assert_same_as_huehost(photo, setting, want)

    def test_alpha_kept_and_opaque_pixels_turned_as_huehost_turns_them(self):
        # A canvas keeps colours under alpha below 255 premultiplied, so only
        # the opaque ones can match; every alpha byte comes through.
        page, f = self.page, self.fixture
        page.choose('photo', f('alpha.png'))
        page.type_into('slider-value', 77)
        huehost('blend', f('alpha.png'), '77', f('want.png'))
        want = read_png(read_file(f('want.png')))
        got = read_png(page.result_png())
        self.assertEqual(got[:3], want[:3])
        self.assertEqual(got[3][3::4], want[3][3::4])
        for i in range(0, len(want[3]), 4):
            if want[3][i + 3] == 255:
                self.assertEqual(got[3][i:i + 3], want[3][i:i + 3], f'pixel {i // 4}')

    def test_photo_dropped_on_the_page(self):
        self.driver.execute_script('''
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const data = new DataTransfer();
            data.items.add(new File([bytes], 'dropped.png', {type: 'image/png'}));
            document.getElementById('result').dispatchEvent(
              new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}));''',
            base64.b64encode(read_file(self.fixture('noise.png'))).decode())
        huehost('blend', self.fixture('noise.png'), '128', self.fixture('want.png'))
        self.assert_same_as_huehost('dropped noise.png', 128, self.fixture('want.png'))
        self.assertEqual(self.page.element('download').get_attribute('download'), 'dropped-hueh.png')

    def test_same_bytes_from_a_static_server(self):
        # The page's own folder over HTTP on loopback, as any static host serves it.
        handler = functools.partial(QuietHandler, directory=os.path.dirname(PAGE))
        server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        try:
            self.driver.get(f'http://127.0.0.1:{server.server_address[1]}/{os.path.basename(PAGE)}')
            self.page.choose('photo', self.fixture('noise.png'))
            self.page.type_into('slider-value', 200)
            huehost('blend', self.fixture('noise.png'), '200', self.fixture('want.png'))
            self.assert_same_as_huehost('noise.png', 200, self.fixture('want.png'))
        finally:
            server.shutdown()
            server.server_close()
            thread.join()

    def test_inverse_value_applied_lands_on_the_asked_hue(self):
        page, f = self.page, self.fixture
        width, height, _, pixels = read_png(read_file(f('noise.png')))
        page.choose('photo', f('noise.png'))
        # The first pixel is grey: no value turns it.
        page.type_into('pick-x', 0)
        page.type_into('pick-y', 0)
        page.wait(lambda: page.element('inverse-value').get_attribute('data-for') == '0,0,0', 'the picker')
        self.assertIn('a grey pixel', page.element('inverse-colour').text)
        self.assertFalse(page.element('inverse-apply').is_enabled())
        # (18, 0) reaches hue 357 below 359 and 0 above it, one degree away across 360.
        for x, y, target in [(3, 0, 0), (10, 5, 200), (18, 0, 359), (30, 20, 121), (66, 40, 45)]:
            with self.subTest(x=x, y=y, target=target):
                i = (y * width + x) * 3
                rgb = pixels[i:i + 3]
                # Every slider value on this pixel, by huehost: a row of the pixel and a ramp 0 to 255.
                write_png(f('pixel.png'), 256, 1, 3, rgb * 256)
                write_png(f('all.png'), 256, 1, 1, bytes(range(256)))
                huehost('blend', f('pixel.png'), f('all.png'), f('turns.png'))
                turns = read_png(read_file(f('turns.png')))[3]
                distance = [min(abs(hue_of(*turns[3 * s:3 * s + 3]) - target),
                                360 - abs(hue_of(*turns[3 * s:3 * s + 3]) - target)) for s in range(256)]
                # The pixel last: either input alone asks the picker again.
                page.type_into('target-hue', target)
                page.type_into('pick-x', x)
                page.type_into('pick-y', y)
                answer = page.element('inverse-value')
                page.wait(lambda: answer.get_attribute('data-for') == f'{x},{y},{target}', 'the picker')
                value = int(answer.get_attribute('data-value'))
                page.click('inverse-apply')
                got = rgb_of(read_png(page.result_png()))[i:i + 3]
                self.assertEqual(got, turns[3 * value:3 * value + 3])
                self.assertEqual(distance[value], min(distance), f'value {value} gives hue {hue_of(*got)}')
                self.assertIn(f'({got[0]}, {got[1]}, {got[2]})', page.element('inverse-colour').text)
                self.assertEqual(int(page.element('slider-value').get_attribute('value')), value)

    def test_bad_files_refused_with_their_messages(self):
        page, f = self.page, self.fixture
        cases = [  # input, file, code, words of the message
            ('photo', 'notes.png', 'not-image', '“notes.png” is not an image'),
            ('photo', 'huge.png', 'too-large', '40000 × 30000 pixels'),
            ('slider-file', 'small.png', 'slider-size', 'must be the photo\'s size, 67 × 41'),
        ]
        for field, name, code, words in cases:
            with self.subTest(file=name):
                page.choose('photo', f('noise.png'))
                page.result_png()
                page.choose(field, f(name))
                self.assertEqual(page.message()[0], code)
                self.assertIn(words, page.element('message').text)
                self.assertIsNone(page.element('download').get_attribute('data-ready'))

    def test_click_on_the_original_picks_its_pixel_then_screenshot(self):
        page = self.page
        page.choose('photo', self.fixture('demo.png'))
        page.type_into('slider-value', 85)
        page.type_into('target-hue', 200)
        # A click on the original picks the pixel under it (the chart is shown at its own size).
        original = page.element('original')
        ActionChains(self.driver).move_to_element_with_offset(
            original, 40 - original.size['width'] // 2, 60 - original.size['height'] // 2).click().perform()
        x, y = (int(page.element(id).get_attribute('value')) for id in ('pick-x', 'pick-y'))
        self.assertLessEqual(abs(x - 40) + abs(y - 60), 2, (x, y))
        page.result_png()
        page.wait(lambda: page.element('inverse-value').get_attribute('data-for') == f'{x},{y},200', 'the picker')
        os.makedirs(ARTEFACTS, exist_ok=True)
        self.assertTrue(self.driver.save_screenshot(os.path.join(ARTEFACTS, 'screenshot.png')))


class WithoutWebAssemblyTest(unittest.TestCase):
    def test_japanese_message_and_the_switch_to_english(self):
        # Without its JIT, V8 leaves WebAssembly out, as some locked-down browsers run.
        driver, profile = start_browser('--js-flags=--jitless', language='ja')
        try:
            page = Page(driver)
            self.assertEqual(page.message()[0], 'no-wasm')
            self.assertIn('WebAssembly（SIMD 付き）を実行できない', page.element('message').text)
            self.assertEqual(driver.find_element(By.TAG_NAME, 'h1').text, 'hueh: 色相変更スライダー')
            page.click('language')
            self.assertIn('does not run WebAssembly', page.element('message').text)
            self.assertEqual(driver.find_element(By.TAG_NAME, 'h1').text, 'hueh: the hue-change slider')
        finally:
            driver.quit()
            shutil.rmtree(profile, ignore_errors=True)


if __name__ == '__main__':
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    PAGE, HUEHOST, ARTEFACTS = (os.path.abspath(a) for a in sys.argv[1:4])
    if not os.access(HUEHOST, os.X_OK):
        sys.exit(f'no {HUEHOST}: the linux preset builds it')
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
