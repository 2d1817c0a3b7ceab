// Writes the seed corpus of the reader fuzz target into a directory: small
// PNGs of every kind, with metadata and damaged, JPEGs, and small versions
// of the hostile files the host refuses. Made from the test fixtures, so
// that no image file needs to be kept in the tree. With --hostile, the
// hostile files at full size instead, for bench/host_bench.sh.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"

using namespace huehost_test;

namespace {

// The hostile files at full size, for bench/host_bench.sh: what each case
// of the host's limits is measured on.
int WriteHostile(const std::string& dir) {
  bool ok = true;
  // Writes first and combines with ok afterwards, so one failure does not keep the later files
  // from being written, yet still makes the result a failure.
  const auto put = [&](const std::string& name, const Bytes& bytes) { ok = WriteBytes(dir + "/" + name, bytes) && ok; };
  put("palette-index-past-plte.png", PaletteIndexPastPlte());
  // A PNG chunk ends in a 4-byte CRC, so these cuts take from one byte of IEND's up to all of it.
  for (std::size_t cut = 1; cut <= 4; ++cut) put("iend-crc-cut-" + std::to_string(cut) + ".png", CutInsideIendCrc(cut));
  put("interlaced-40000.png", HugeInterlaced(40000));
  put("interlaced-100000.png", HugeInterlaced(100000));
  // The size asked for here is 2^30, against 64 x 2^20 in the host tests and 20 x 2^20 in the seed
  // corpus.
  for (const char* type : {"iCCP", "zTXt", "iTXt"}) put(std::string("bomb-") + type + ".png", MetadataBomb(type, 1u << 30));
  put("row-past-4-gib.png", RowPast4GiB());
  put("wide-grey-2-30x1.png", WideRows(1u << 30, 1, 0, false));
  put("wide-rgb-2-30x1.png", WideRows(1u << 30, 1, 2, false));
  put("wide-grey-2-29x2.png", WideRows(1u << 29, 2, 0, false));
  put("wide-interlaced-grey-2-30x1.png", WideRows(1u << 30, 1, 0, true));
  put("jpeg-65500.jpg", HugeJpegFrame(false));
  put("jpeg-65500-progressive.jpg", HugeJpegFrame(true));
  Bytes profile(200, 0);
  // An ICC header keeps its colour space at byte 16 and the signature "acsp" at byte 36; the rest
  // of this profile stays zero.
  std::memcpy(profile.data() + 16, "CMYK", 4);
  std::memcpy(profile.data() + 36, "acsp", 4);
  ok = WriteJpeg(dir + "/cmyk-with-cmyk-profile.jpg", MakePicture(8, 4, 4, 1), false, profile) && ok;
  ok = WriteBytes(dir + "/small.png", SmallRgbPng()) && ok;
  if (!ok) std::fprintf(stderr, "cannot write the hostile files to %s\n", dir.c_str());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Two arguments are accepted only if the first is --hostile. The directory comes last in both
  // forms, which is why it is read from argv[argc - 1].
  const bool hostile = argc == 3 && std::string(argv[1]) == "--hostile";
  if (argc != 2 && !hostile) {
    std::fprintf(stderr, "usage: %s [--hostile] DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[argc - 1];
  if (hostile) {
    std::filesystem::create_directories(dir);
    return WriteHostile(dir);
  }
  std::filesystem::create_directories(dir);
  bool ok = true;
  int written = 0;
  const auto put = [&](const std::string& name, const Bytes& bytes) {
    // The count goes up even when a write fails; that does no harm, as it is printed only if every
    // write succeeded.
    ok = WriteBytes(dir + "/" + name, bytes) && ok;
    ++written;
  };

  uint32_t seed = 1;
  for (const PngKind& kind : AllPngKinds()) {
    // Each kind gets the next seed, 1, 2, 3 and so on. The write stands left of the && so that it
    // runs even after an earlier failure.
    ok = !WritePngOfKind(dir + "/" + kind.name + ".png", kind, 7, 5, seed++).pixels.empty() && ok;
    ++written;
  }

  PngMetadata m;
  m.icc_name = "profile";
  m.icc_profile.assign(132, 0);
  m.have_phys = true;
  m.phys_x = m.phys_y = 2835;
  m.phys_unit = 1;
  m.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
  m.texts = {{-1, "Comment", "a", "", ""}, {0, "Title", "bb", "", ""}, {2, "Title", "c", "de", "Titel"}};
  m.texts_after = {{1, "Comment", "after", "", ""}};
  // Has to be written before the damaged seeds are made, since they are built from this file as
  // read back from disk.
  ok = WritePngWithMetadata(dir + "/metadata.png", MakePicture(5, 3, 3, 9), m) && ok;
  // Goes into a file of its own, without an ICC profile, so that the colour space is given by the
  // sRGB, gAMA and cHRM chunks alone.
  PngMetadata colour;
  colour.srgb_intent = 0;
  colour.gamma = 45455;
  colour.chromaticities = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
  ok = WritePngWithMetadata(dir + "/colour_chunks.png", MakePicture(5, 3, 1, 10), colour) && ok;
  // The two metadata files did not go through put(), so they are counted by hand, as the four
  // JPEGs are further down. A file added in this way needs the number raised.
  written += 2;

  const Bytes good = SmallRgbPng();
  put("small.png", good);
  const std::pair<const char*, Damage> damages[] = {
      {"flipped_idat", Damage::kFlippedImageByte}, {"zlib_checksum", Damage::kRecomputedCrcZlib},
      {"truncated", Damage::kTruncated},           {"no_iend", Damage::kNoIend},
      {"iend_crc", Damage::kIendCrc},              {"ancillary_crc", Damage::kAncillaryCrc}};
  // Damages the file with metadata rather than small.png, so that these seeds start from one with
  // a profile, EXIF data and texts.
  const Bytes with_text = ReadBytes(dir + "/metadata.png");
  for (const auto& d : damages) put(std::string("damaged_") + d.first + ".png", Damaged(with_text, d.second));

  put("palette_index_past_plte.png", PaletteIndexPastPlte());
  put("iend_crc_cut.png", CutInsideIendCrc(2));
  put("interlaced_40000.png", HugeInterlaced(40000));
  put("row_past_4_gib.png", RowPast4GiB());
  // 2^22, or 4194304, pixels wide, where the full-size hostile file has 2^30.
  put("short_wide_rows.png", WideRows(1u << 22, 1, 0, false));
  put("huge_jpeg_frame.jpg", HugeJpegFrame(false));
  // Each chunk type gets two seeds, one asking for 4096 bytes and one for 20 x 2^20, or 20971520.
  for (const char* type : {"iCCP", "zTXt", "iTXt"}) {
    put(std::string("inflating_") + type + ".png", MetadataBomb(type, 4096));
    put(std::string("bomb_") + type + ".png", MetadataBomb(type, std::size_t{20} << 20));
  }

  Bytes profile(132, 0);
  ok = WriteJpeg(dir + "/baseline.jpg", MakePicture(17, 9, 3, 11), false, profile, 72) && ok;
  ok = WriteJpeg(dir + "/progressive.jpg", MakePicture(17, 9, 3, 12), true) && ok;
  ok = WriteJpeg(dir + "/grey.jpg", MakePicture(9, 17, 1, 13), false) && ok;
  ok = WriteJpeg(dir + "/cmyk.jpg", MakePicture(8, 8, 4, 14), false, profile) && ok;
  written += 4;
  // Neither PNG nor JPEG, so the corpus also holds a file whose first bytes match no image format
  // read here.
  put("text.txt", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', '\n'});

  if (!ok) {
    std::fprintf(stderr, "cannot write the seeds to %s\n", dir.c_str());
    return 1;
  }
  std::printf("wrote %d seeds to %s\n", written, dir.c_str());
  return 0;
}
