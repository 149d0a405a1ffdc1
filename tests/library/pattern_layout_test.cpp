// The byte layout of pattern and check files, independent of any disk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "library/pattern_file.h"
#include "library/pattern_library.h"

namespace {

// Builds the 44-byte header and the 256-byte list chunk in memory and compares them byte for byte
// with the fixed layout. The small helpers read little-endian numbers and raw text at an offset,
// so the expected values do not depend on the code under test. The offsets in the list tests count
// from the start of the chunk, which stands last in the file, after the samples.
uint32_t le32(const uint8_t* at) {
  return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}
uint16_t le16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | at[1] << 8);
}
// Takes exactly n bytes, NULs included, so that comparisons also cover the padding.
std::string text(const uint8_t* at, size_t n) {
  return std::string(reinterpret_cast<const char*>(at), n);
}

// Copies the characters without a terminator, so the literal must have at least kTimeStampLength
// of them.
TimeStamp stamp(const char* eighteen) {
  TimeStamp t;
  std::memcpy(t.text.data(), eighteen, kTimeStampLength);
  return t;
}

TEST(PatternLayout, HeaderIsCanonicalPcm) {
  const WaveHeader h = waveHeader();
  EXPECT_EQ(text(&h[0], 4), "RIFF");
  // The file size less the first 8 bytes: 44 + 36,864 + 256 - 8 = 37,156. The list chunk after the
  // samples is counted in.
  EXPECT_EQ(le32(&h[4]), 37156u);
  EXPECT_EQ(text(&h[8], 8), "WAVEfmt ");
  EXPECT_EQ(le32(&h[16]), 16u);
  EXPECT_EQ(le16(&h[20]), 1);
  EXPECT_EQ(le16(&h[22]), 1);
  EXPECT_EQ(le32(&h[24]), 6144u);
  // Bytes per second: 6144 samples of 2 bytes each.
  EXPECT_EQ(le32(&h[28]), 12288u);
  EXPECT_EQ(le16(&h[32]), 2);
  EXPECT_EQ(le16(&h[34]), 16);
  EXPECT_EQ(text(&h[36], 4), "data");
  // 18,432 samples of 2 bytes, which is three seconds at 6144 per second.
  EXPECT_EQ(le32(&h[40]), 36864u);
}

// Each sub-chunk at its fixed place, with its size, and each text field
// NUL-terminated within it; offsets are those inside the 256-byte chunk.
TEST(PatternLayout, ListChunkKeepsEveryFieldInPlace) {
  Remark remark = defaultRemark(3);
  const ListChunk list = patternListChunk(stamp("16:13  27 May 2000"), remark);
  struct Field {
    size_t at;
    const char* id;
    uint32_t size;
  };
  // Each place follows from the one before: 8 bytes of id and size, the text, and a pad byte if
  // the size is odd. ICOP ends at 12 + 8 + 39 = 59, so IART starts at 60; IART ends at 98, which
  // is even, and needs no pad.
  for (const Field f : {Field{0, "LIST", 248}, Field{12, "ICOP", 39}, Field{60, "IART", 30},
                        Field{98, "ISRC", 61}, Field{168, "ICRD", 20}, Field{196, "INAM", 51}}) {
    SCOPED_TRACE(f.id);
    EXPECT_EQ(text(&list[f.at], 4), f.id);
    EXPECT_EQ(le32(&list[f.at + 4]), f.size);
    if (f.at != 0 && f.at != 196) {
      // A NUL inside the text and a NUL in the last byte of the field.
      EXPECT_EQ(list[f.at + 8 + f.size - 1], 0);
      EXPECT_GT(std::strlen(reinterpret_cast<const char*>(&list[f.at + 8])), 0u);
    }
  }
  EXPECT_EQ(text(&list[8], 4), "INFO");
  EXPECT_EQ(list[59], 0);   // pad after ICOP
  EXPECT_EQ(list[167], 0);  // pad after ISRC
  EXPECT_EQ(text(&list[176], 20), std::string("16:13  27 May 2000") + std::string(2, '\0'));
  EXPECT_EQ(text(&list[204], 11), "Pattern-003");
  for (size_t i = 215; i < 255; ++i) EXPECT_EQ(list[i], 0) << i;
  // INAM's 51 bytes end at 254, so this is its pad byte; it holds the remark's length.
  EXPECT_EQ(list[255], 11);
}

TEST(PatternLayout, FullRemarkLeavesByte32Nul) {
  Remark remark;
  remark.length = 32;
  remark.cells.fill('x');
  const ListChunk list = patternListChunk(TimeStamp{}, remark);
  EXPECT_EQ(text(&list[204], 32), std::string(32, 'x'));
  EXPECT_EQ(list[204 + 32], 0);
  EXPECT_EQ(list[255], 32);
  Remark empty;
  EXPECT_EQ(patternListChunk(TimeStamp{}, empty)[255], 0);
}

// With size 52 the name reaches to byte 255: 25 characters, 26 spaces and a NUL. The place that
// holds the remark's length in a pattern file belongs to the text here.
TEST(PatternLayout, CheckFileNameFieldHasNoPadByte) {
  const ListChunk list = checkListChunk(stamp(" 9:07   7 Mar 2000"), 3);
  EXPECT_EQ(le32(&list[200]), 52u);
  EXPECT_EQ(text(&list[204], 52),
            "Check-file to Pattern-003" + std::string(26, ' ') + std::string(1, '\0'));
  // The fixed texts are the pattern file's.
  const ListChunk pattern = patternListChunk(TimeStamp{}, Remark{});
  // The two chunks agree up to the creation text, which starts at 176 and differs because the
  // stamps do.
  EXPECT_TRUE(std::equal(list.begin(), list.begin() + 176, pattern.begin()));
}

TEST(PatternNames, ThreeDigitsAndPaths) {
  EXPECT_EQ(std::string(patternFilePath(7).data()), "patterns\\patt007.wav");
  EXPECT_EQ(std::string(patternFilePath(255).data()), "patterns\\patt255.wav");
  EXPECT_EQ(std::string(checkDirectoryPath(12).data()), "checks\\check012");
  const Remark r = defaultRemark(70);
  EXPECT_EQ(r.length, 11);
  // The cells after the 11 characters must be NUL too, as all 32 are compared.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.cells.data()), 32),
            "Pattern-070" + std::string(21, '\0'));
}

}  // namespace
