#pragma once
// Helpers of the fuzz targets for the client's own files: a fuzzer's input taken
// apart into pieces of any bytes, and the check that a file cut short is refused.
#include <cstddef>
#include <string>
#include <string_view>

namespace fuzzbytes {

class Bytes {
public:
    explicit Bytes(std::string_view data) : data_(data) {}
    bool empty() const { return data_.empty(); }
    // One byte, 0 when the input is used up.
    unsigned char byte()
    {
        if (data_.empty())
            return 0;
        const unsigned char c = static_cast<unsigned char>(data_.front());
        data_.remove_prefix(1);
        return c;
    }
    // A piece of any bytes: it ends at a backslash followed by anything but a
    // backslash, and "\\" stands for one backslash (libFuzzer's own convention,
    // so that mutations keep pieces apart).
    std::string piece()
    {
        std::string out;
        while (!data_.empty()) {
            char c = data_.front();
            data_.remove_prefix(1);
            if (c == '\\' && !data_.empty()) {
                c = data_.front();
                data_.remove_prefix(1);
                if (c != '\\')
                    break;
            }
            out.push_back(c);
        }
        return out;
    }

private:
    std::string_view data_;
};

// A keyed-line file cut short can only look complete where the cut ends in its
// trailer "END\n": true when `reads` takes any such cut of `written` but the whole.
template <typename Reads> bool someCutReads(std::string_view written, Reads reads)
{
    for (std::size_t end = written.find("END\n"); end != std::string_view::npos && end + 4 < written.size();
         end = written.find("END\n", end + 1))
        if (reads(written.substr(0, end + 4)))
            return true;
    return false;
}

} // namespace fuzzbytes
