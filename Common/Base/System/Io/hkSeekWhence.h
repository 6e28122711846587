#pragma once
// Origins of a stream seek.
enum hkSeekWhence : int { HK_STREAM_SET = 0, HK_STREAM_CUR = 1, HK_STREAM_END = 2 };
