// The exception base of the PDF engine: every error the library raises derives from EPDFError
// (internal faults stay EInternalError). The message is the error's own text.
#pragma once

#include <stdexcept>
#include <string>

class EPDFError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A stream filter could not decode its data; the message is the filter's own text.
class EPDFDecodeError : public EPDFError {
public:
    using EPDFError::EPDFError;
};

// The data of a filter ended before the encoded stream did. Decoded() holds what was decoded up
// to there, for readers that show as much of a damaged document as they can.
class EPDFTruncatedData : public EPDFDecodeError {
public:
    EPDFTruncatedData(const std::string &message, std::string decoded)
        : EPDFDecodeError(message), m_decoded(std::move(decoded))
    {}
    const std::string &Decoded() const { return m_decoded; }

private:
    std::string m_decoded;
};
