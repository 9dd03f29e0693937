/*
 * Suspends connections and later hands them their answers.
 */
#include "web/waiting_request.h"

web_answer text_answer(unsigned status, const std::string &text)
{
    web_answer answer;
    answer.status = status;
    answer.body = std::make_shared<const std::string>(text + "\n");
    return answer;
}

void suspend_request(MHD_Connection *connection)
{
    MHD_suspend_connection(connection);
}

void answer_requests(const std::vector<waiting_request> &requests, const web_answer &answer)
{
    for (const waiting_request &request : requests) {
        *request.answer = answer;
        // The answer is written first, because the server's thread may go on with the request as
        // soon as it is resumed.
        MHD_resume_connection(request.connection);
    }
}
