// Whether the OpenCV paths of the engines are used. The shipped program always
// has OpenCV; the switch exists so that the fallback paths, which run where
// OpenCV cannot be loaded, are exercised by the tests too.
#pragma once

namespace toolkit {

bool opencv_enabled();
void set_opencv_enabled(bool on);

// Turns the OpenCV paths off for one scope (tests).
class ScopedOpenCvDisabled {
public:
    ScopedOpenCvDisabled();
    ~ScopedOpenCvDisabled();
    ScopedOpenCvDisabled(const ScopedOpenCvDisabled&) = delete;
    ScopedOpenCvDisabled& operator=(const ScopedOpenCvDisabled&) = delete;

private:
    bool _previous;
};

}  // namespace toolkit
