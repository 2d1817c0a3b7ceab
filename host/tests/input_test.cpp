// Every kind of input file huehost reads, as base, slider and alpha mask;
// damaged files; metadata carried to the output; what it says on stderr.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>

#include "fixtures.h"
#include "host_run.h"
#include "library_reference.h"

namespace huehost_test {

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PngKind& kind, std::ostream* os) { *os << kind.name; }

}  // namespace huehost_test

namespace {

using namespace huehost_test;

// True, after saying why on stdout, when the host under test decodes
// through WIC (the Windows builds under Wine), which cannot match what the
// check needs.
bool NotForWic(const char* why) {
  // The reason is printed only under WIC. Callers use the answer to drop one check or one input
  // and carry on with the rest of the test.
  if (!HostDecodesWithWic()) return false;
  std::printf("left out for the WIC host: %s\n", why);
  return true;
}

// Neither side is a multiple of 8, so in a PNG kind with samples narrower than a byte a row ends
// inside one: 13 one-bit pixels take 2 bytes and leave 3 bits unused.
constexpr int kWidth = 13;
constexpr int kHeight = 11;

class HostReadsEveryPng : public testing::TestWithParam<PngKind> {};

TEST_P(HostReadsEveryPng, AsBaseSliderAndMask) {
  const std::string dir = TestDir();
  const PngKind& kind = GetParam();
  // The returned picture is the reference for what the host should read from this file; no pixels
  // means that it could not be made.
  const Picture odd = WritePngOfKind(dir + "/odd.png", kind, kWidth, kHeight, 7);
  ASSERT_FALSE(odd.pixels.empty());
  const Picture base = MakePicture(kWidth, kHeight, 3, 1);
  const Picture slider = MakePicture(kWidth, kHeight, 1, 2);
  ASSERT_TRUE(WritePng(dir + "/base.png", base));
  ASSERT_TRUE(WritePng(dir + "/slider.png", slider));
  const std::string out = dir + "/out.png";
  struct Call {
    const char* what;
    std::vector<std::string> args;
    Picture expected;
  };
  // The same odd file takes each role in turn: base of a blend, base of a merge, slider, mask. The
  // expected pictures are worked out here by the plug-in, before the host runs at all.
  const Call calls[] = {
      {"blend base", {"blend", dir + "/odd.png", dir + "/slider.png", out}, LibraryBlend(odd, slider)},
      {"merge base", {"merge", dir + "/odd.png", dir + "/slider.png", out}, LibraryMerge(odd, slider, nullptr)},
      {"slider", {"blend", dir + "/base.png", dir + "/odd.png", out}, LibraryBlend(base, odd)},
      {"mask", {"merge", dir + "/base.png", dir + "/slider.png", out, "--alpha", dir + "/odd.png"},
       LibraryMerge(base, slider, &odd)},
  };
  for (const Call& call : calls) {
    const HostResult r = RunHost(dir, call.args);
    // All four calls write the same out.png, so a failed run has to end the test here: going on
    // could compare the picture that an earlier call left behind.
    ASSERT_EQ(r.status, 0) << call.what << ": " << r.err;
    const Picture written = ReadPng(out);
    // The channel count is part of the contract: blend keeps the base's count, while merge writes
    // 2 channels for a grey base and 4 for a colour one.
    EXPECT_EQ(written.channels, call.expected.channels) << call.what;
    EXPECT_EQ(written.pixels, call.expected.pixels) << call.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostReadsEveryPng, testing::ValuesIn(AllPngKinds()),
                         [](const testing::TestParamInfo<PngKind>& info) { return std::string(info.param.name); });

TEST(HostMetadata, BaseMetadataReachesTheOutput) {
  const std::string dir = TestDir();
  PngMetadata m;
  m.icc_name = "tiny profile";
  m.icc_profile = TinyIccProfile("RGB ");
  m.have_phys = true;
  // The two densities differ so that swapped axes would show. They are per metre: 11811 is 300 per
  // inch and 5905 about 150.
  m.phys_x = 11811;
  m.phys_y = 5905;
  m.phys_unit = 1;
  m.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
  // The leading number follows libpng's text codes: -1 is tEXt, 0 is zTXt, 1 is plain iTXt and 2
  // compressed iTXt. One of each makes the host carry every kind of text chunk.
  m.texts = {{-1, "Comment", "made by a test", "", ""},
             {0, "Description", std::string(300, 'z'), "", ""},
             {1, "XML:com.adobe.xmp", "<x:xmpmeta/>", "", ""},
             {2, "Title", "Farbkreis", "de", "Titel"}};
  // Repeats the keyword "Comment" on purpose: both texts must arrive, so the host may not treat
  // keywords as unique.
  m.texts_after = {{-1, "Comment", "after the image", "", ""}};
  ASSERT_TRUE(WritePngWithMetadata(dir + "/base.png", MakePicture(9, 5, 3, 1), m));
  ASSERT_TRUE(WritePng(dir + "/slider.png", MakePicture(9, 5, 1, 2)));
  for (const char* command : {"blend", "merge"}) {
    const HostResult r = RunHost(dir, {command, dir + "/base.png", dir + "/slider.png", dir + "/out.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    PngMetadata out;
    ASSERT_TRUE(ReadPngMetadata(dir + "/out.png", out));
    EXPECT_EQ(out.icc_name, m.icc_name);
    EXPECT_EQ(out.icc_profile, m.icc_profile);
    EXPECT_TRUE(out.have_phys);
    EXPECT_EQ(out.phys_x, m.phys_x);
    EXPECT_EQ(out.phys_y, m.phys_y);
    EXPECT_EQ(out.phys_unit, m.phys_unit);
    EXPECT_EQ(out.exif, m.exif);
    // The writer may compress a text or not; its words and place stay.
    std::vector<PngText> all = out.texts;
    // Joins the texts in file order, those before the image first, so that one index can walk both
    // expected lists: with 4 texts before and 1 after, index 4 stands for texts_after[0].
    all.insert(all.end(), out.texts_after.begin(), out.texts_after.end());
    // Must hold before the loop, which would read past the end of m.texts_after if the output had
    // more texts than the base.
    ASSERT_EQ(all.size(), m.texts.size() + m.texts_after.size()) << command;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const PngText& want = i < m.texts.size() ? m.texts[i] : m.texts_after[i - m.texts.size()];
      EXPECT_EQ(all[i].keyword, want.keyword);
      EXPECT_EQ(all[i].text, want.text);
      // Compares only whether the text is iTXt: -1 and 0 count as the same, and so do 1 and 2,
      // because the writer is free to choose compression.
      EXPECT_EQ(all[i].compression >= 1, want.compression >= 1) << want.keyword;
      EXPECT_EQ(all[i].language, want.language);
      EXPECT_EQ(all[i].translated_keyword, want.translated_keyword);
    }
  }
}

// Without a profile, the colour space as sRGB, gAMA and cHRM.
TEST(HostMetadata, ColourChunksReachTheOutput) {
  const std::string dir = TestDir();
  PngMetadata m;
  m.srgb_intent = 1;
  // PNG stores gAMA and cHRM values multiplied by 100000, so 45455 means 0.45455 and 31270 means
  // 0.3127. They are compared as integers, so no rounding is allowed for.
  m.gamma = 45455;
  m.chromaticities = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
  ASSERT_TRUE(WritePngWithMetadata(dir + "/base.png", MakePicture(9, 5, 1, 1), m));
  ASSERT_TRUE(WritePng(dir + "/slider.png", MakePicture(9, 5, 1, 2)));
  const HostResult r = RunHost(dir, {"merge", dir + "/base.png", dir + "/slider.png", dir + "/out.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  PngMetadata out;
  ASSERT_TRUE(ReadPngMetadata(dir + "/out.png", out));
  EXPECT_EQ(out.srgb_intent, m.srgb_intent);
  EXPECT_EQ(out.gamma, m.gamma);
  EXPECT_EQ(out.chromaticities, m.chromaticities);
}

struct JpegCase {
  const char* name;
  int channels;
  bool progressive;
};

void PrintTo(const JpegCase& c, std::ostream* os) { *os << c.name; }

class HostReadsJpeg : public testing::TestWithParam<JpegCase> {};

TEST_P(HostReadsJpeg, AsBaseWithItsProfileAndDensity) {
  const std::string dir = TestDir();
  const JpegCase& c = GetParam();
  // The profile's colour space has to fit the JPEG's channels: a grey photo gets a GRAY profile, a
  // colour one RGB.
  const std::vector<uint8_t> profile = TinyIccProfile(c.channels == 1 ? "GRAY" : "RGB ");
  ASSERT_TRUE(WriteJpeg(dir + "/photo.jpg", MakePicture(21, 17, c.channels, 4), c.progressive, profile, 300));
  // JPEG is lossy, so the picture passed to WriteJpeg() is no reference. The expected output
  // starts from the pixels decoded back from the file.
  const Picture photo = ReadJpeg(dir + "/photo.jpg");
  ASSERT_EQ(photo.channels, c.channels);
  const Picture slider = MakePicture(21, 17, 1, 5);
  ASSERT_TRUE(WritePng(dir + "/slider.png", slider));
  const HostResult r = RunHost(dir, {"blend", dir + "/photo.jpg", dir + "/slider.png", dir + "/out.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A grey JPEG has no chroma to upsample, so its pixels are compared under WIC too, and the short
  // circuit keeps the message from being printed. For a colour JPEG under WIC both pixel
  // comparisons below are dropped, while status and density are still checked.
  const bool same_pixels =
      c.channels == 1 || !NotForWic("Wine's JPEG decoder upsamples subsampled chroma otherwise than libjpeg-turbo");
  if (same_pixels) {
    EXPECT_EQ(ReadPng(dir + "/out.png").pixels, LibraryBlend(photo, slider).pixels);
  }
  PngMetadata m;
  ASSERT_TRUE(ReadPngMetadata(dir + "/out.png", m));
  if (!NotForWic("Wine's JPEG decoder gives no colour contexts, so no ICC profile")) {
    EXPECT_EQ(m.icc_profile, profile);
  }
  EXPECT_TRUE(m.have_phys);
  // The JPEG gives 300 per inch and PNG wants whole numbers per metre: 300 / 0.0254 = 11811.02,
  // kept as 11811. Unit 1 is the metre.
  EXPECT_EQ(m.phys_x, 11811u);  // 300 per inch
  EXPECT_EQ(m.phys_unit, 1);

  // As slider and mask too.
  const Picture base = MakePicture(21, 17, 3, 6);
  ASSERT_TRUE(WritePng(dir + "/base.png", base));
  // The photo is slider and mask at once, and the output replaces the one checked above, so those
  // checks have to come first.
  const HostResult merged = RunHost(
      dir, {"merge", dir + "/base.png", dir + "/photo.jpg", dir + "/out.png", "--alpha", dir + "/photo.jpg"});
  ASSERT_EQ(merged.status, 0) << merged.err;
  if (same_pixels) {
    // With a colour photo as mask, LibraryMerge() takes alpha from the blue byte of each pixel;
    // with a grey one, from its only byte.
    EXPECT_EQ(ReadPng(dir + "/out.png").pixels, LibraryMerge(base, photo, &photo).pixels);
  }
}

const JpegCase kJpegs[] = {
    {"rgb_baseline", 3, false},
    {"rgb_progressive", 3, true},
    {"grey_baseline", 1, false},
};

INSTANTIATE_TEST_SUITE_P(Jpegs, HostReadsJpeg, testing::ValuesIn(kJpegs),
                         [](const testing::TestParamInfo<JpegCase>& info) { return std::string(info.param.name); });

struct DamageCase {
  const char* name;
  Damage damage;
  const char* fault;  // the end of the one stderr line; null: read as if whole
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class HostDamagedInput : public testing::TestWithParam<DamageCase> {};

// As base, slider and mask: refused with a line that names file and fault,
// or, for a damaged ancillary chunk, read without it as libpng does.
TEST_P(HostDamagedInput, IsRefusedOrReadAsLibpngWould) {
  const std::string dir = TestDir();
  const DamageCase& c = GetParam();
  const Picture base = MakePicture(40, 30, 3, 1);
  const Picture slider = MakePicture(40, 30, 1, 2);
  ASSERT_TRUE(WritePng(dir + "/base.png", base));
  ASSERT_TRUE(WritePng(dir + "/slider.png", slider));
  // The bad file is a damaged copy of base.png and so shows the same picture. Where the damage is
  // harmless, base can therefore stand in for it in the expected result.
  ASSERT_TRUE(WriteBytes(dir + "/bad.png", Damaged(ReadBytes(dir + "/base.png"), c.damage)));
  const std::vector<std::vector<std::string>> calls = {
      {"blend", dir + "/bad.png", dir + "/slider.png", dir + "/out.png"},
      {"blend", dir + "/base.png", dir + "/bad.png", dir + "/out.png"},
      {"merge", dir + "/base.png", dir + "/slider.png", dir + "/out.png", "--alpha", dir + "/bad.png"},
  };
  for (const auto& call : calls) {
    const HostResult r = RunHost(dir, call);
    if (!c.fault) {
      EXPECT_EQ(r.status, 0) << r.err;
      // Skipping a damaged ancillary chunk is silent: no note, no warning.
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_EQ(r.status, 2);
    if (HostDecodesWithWic()) {
      // The system's decoder tells damage from a good file, not which damage.
      EXPECT_EQ(r.err.rfind("huehost: " + dir + "/bad.png: damaged: ", 0), 0u) << r.err;
      // The only newline must be the last character, which makes the text one line. On empty text
      // both sides would be equal as well, so the check of the opening words above is what rules
      // out silence.
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    } else {
      EXPECT_EQ(r.err, "huehost: " + dir + "/bad.png: " + c.fault + "\n");
    }
    // A refused run may not leave an output behind, not even a partial one. RunHost() has already
    // removed its own two files.
    EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"base.png", "slider.png", "bad.png"}));
  }
  if (!c.fault) {
    // The last of the three calls was the merge with bad.png as mask, so out.png holds that
    // result, with base in the mask's place.
    EXPECT_EQ(ReadPng(dir + "/out.png").pixels, LibraryMerge(base, slider, &base).pixels);
  }
}

// Outside WIC the fault is compared as the whole rest of the line, so rewording a message in the
// host means changing its row here. The null in the last row selects the path where the file is
// read as if whole.
const DamageCase kDamage[] = {
    {"flipped_idat_byte", Damage::kFlippedImageByte, "damaged: CRC mismatch in IDAT"},
    {"zlib_checksum", Damage::kRecomputedCrcZlib, "damaged: corrupt image data (IDAT stream error)"},
    {"truncated", Damage::kTruncated, "truncated"},
    {"no_iend", Damage::kNoIend, "damaged: the file ends before IEND"},
    {"iend_crc", Damage::kIendCrc, "damaged: CRC mismatch in IEND"},
    {"ancillary_crc", Damage::kAncillaryCrc, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Damage, HostDamagedInput, testing::ValuesIn(kDamage),
                         [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST(HostDamagedJpeg, TruncatedOrCorruptIsRefused) {
  const std::string dir = TestDir();
  ASSERT_TRUE(WriteJpeg(dir + "/photo.jpg", MakePicture(64, 48, 3, 1), false));
  ASSERT_TRUE(WritePng(dir + "/slider.png", MakePicture(64, 48, 1, 2)));
  const std::vector<uint8_t> whole = ReadBytes(dir + "/photo.jpg");
  std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  std::vector<uint8_t> marker = whole;
  // A marker in the middle of the entropy-coded data.
  marker[whole.size() / 2] = 0xFF;
  // 0xFF followed by 0xD9 is JPEG's end-of-image marker, so the decoder meets the end of the
  // picture halfway through the file, with data still behind it.
  marker[whole.size() / 2 + 1] = 0xD9;
  // The cut file is tried with every decoder, the one with the stray marker only where the decoder
  // is expected to object.
  std::vector<std::vector<uint8_t>> damaged = {cut};
  if (!NotForWic("Wine's JPEG decoder reads a marker inside the image data as its end, which libjpeg only warns of")) {
    damaged.push_back(marker);
  }
  for (const auto& bytes : damaged) {
    ASSERT_TRUE(WriteBytes(dir + "/bad.jpg", bytes));
    const HostResult r = RunHost(dir, {"blend", dir + "/bad.jpg", dir + "/slider.png", dir + "/out.png"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("huehost: " + dir + "/bad.jpg: damaged: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    // bad.jpg is rewritten in each round, so the expected listing stays the same; out.png must be
    // missing from it.
    EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"photo.jpg", "slider.png", "bad.jpg"}));
  }
}

// A 16-bit base loses its low bytes: one note on stderr, unless --quiet, and
// none when the run fails. A 16-bit slider or mask loses nothing that matters.
TEST(HostNotes, SixteenBitBaseIsNotedUnlessQuiet) {
  const std::string dir = TestDir();
  const PngKind deep = {"rgb16", 2, 16, false, false};
  ASSERT_FALSE(WritePngOfKind(dir + "/deep.png", deep, 8, 4, 1).pixels.empty());
  ASSERT_TRUE(WritePng(dir + "/base.png", MakePicture(8, 4, 3, 2)));
  ASSERT_TRUE(WritePng(dir + "/slider.png", MakePicture(8, 4, 1, 3)));
  const std::string out = dir + "/out.png";
  // The output has 8 bits per channel, so a sample of 0xABCD comes out as 0xAB. The run still
  // succeeds, and the note names both files.
  HostResult r = RunHost(dir, {"blend", dir + "/deep.png", dir + "/slider.png", out});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "huehost: note: " + dir + "/deep.png has 16 bits per channel; " + out +
                       " keeps the high byte of each\n");
  r = RunHost(dir, {"blend", "--quiet", dir + "/deep.png", dir + "/slider.png", out});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Here the base has 8 bits and the deep file is both slider and mask, so nothing is noted even
  // without --quiet.
  r = RunHost(dir, {"merge", dir + "/base.png", dir + "/deep.png", out, "--alpha", dir + "/deep.png"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::vector<uint8_t> cut = ReadBytes(dir + "/deep.png");
  // An IEND chunk takes 12 bytes, so dropping 20 removes it together with the 8 bytes before it.
  cut.resize(cut.size() - 20);
  ASSERT_TRUE(WriteBytes(dir + "/cut.png", cut));
  r = RunHost(dir, {"blend", dir + "/cut.png", dir + "/slider.png", dir + "/other.png"});
  EXPECT_EQ(r.status, 2);
  // A single newline at the end leaves room for the fault alone: the 16-bit note, which the whole
  // file drew as a base above, would add a second line.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

}  // namespace
