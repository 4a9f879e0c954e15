#include "util/xml_parse.h"

#include "util/logger.h"

namespace rapidxml
{

void parse_error_handler(const char* what, void* /*where*/)
{
    if (gLogger)
        gLogger->Printf(LogLevel_Error, LogChannel_General, "%s", what ? what : "");
    throw zarninternal::XmlParseAbort();
}

} // namespace rapidxml
