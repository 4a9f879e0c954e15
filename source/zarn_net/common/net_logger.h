#pragma once
// The log shared by every networking object (one instance for the program, handed around by shared pointer).
// Its lines are gated by the engine's network logging options; the transport that writes them is not here yet,
// so the base writes nothing.

class NetLogger
{
public:
    virtual ~NetLogger() = default;
    virtual void LogSuperVerbose(const char* text) { (void)text; }
    virtual void LogVerbose(const char* text) { (void)text; }
    virtual void Log(const char* text) { (void)text; }
};
