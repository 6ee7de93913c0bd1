// The formats left to Qt's readers: a file is checked against its own header
// before Qt allocates for it.
#include "raster/codec.h"
#include "support/memory_cap.h"

#include <gtest/gtest.h>

#include <string>

using namespace raster;

TEST(CodecQt, NetpbmSamplesMustBeThereBeforeQtAllocates) {
    // Whole files decode to their samples as written.
    const Image text = decode("P2\n# three by two\n3 2\n255\n1 2 3\n4 5 250\n");
    ASSERT_EQ(text.mode(), Mode::L);
    ASSERT_EQ(text.size(), cv::Size(3, 2));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.row(1)), 3), "\x04\x05\xFA");
    const Image binary = decode(std::string("P6 2 1 255\n\x01\x02\x03\xFD\xFE\xFF", 17));
    ASSERT_EQ(binary.mode(), Mode::RGB);
    EXPECT_EQ(binary.pixel(1, 0), Color(0xFD, 0xFE, 0xFF));

    // 169 megapixels stated, a few bytes of samples: refused before Qt makes the picture.
    for (const std::string& pnm : {"P5 13000 13000 255\n" + std::string(1000, '\x40'),
                                   "P6\n13000 4333\n65535\n" + std::string(1000, '\x40'),
                                   "P2 13000 13000 255\n" + std::string(1000, '7'),
                                   "P1 13000 13000\n" + std::string(1000, '1'),
                                   "P4 13000 13000\n" + std::string(1000, '\0'),
                                   std::string("P5 2 2 255\n\1\2\3", 14)}) {
        SCOPED_TRACE(pnm.substr(0, 12));
#if !defined(__SANITIZE_ADDRESS__)
        testutil::MemoryCap cap(size_t(64) << 20);
        ASSERT_TRUE(cap.ok());
#endif
        try {
            decode(pnm);
            ADD_FAILURE() << "decoded";
        } catch (const Error& e) {
            // Refused from the count of its samples, not by a failed allocation or read.
            EXPECT_NE(std::string(e.what()).find("truncated"), std::string::npos) << e.what();
        }
    }
}
