/*
 * Builds the register's query, fetches one page, and flattens the data and the paging figures into
 * a StudentListResponse.
 */
#include "api/students.hpp"

namespace corvalen::api {

Result<StudentListResponse> ListStudents(const Client& client, int page, std::string_view search,
                                         std::string_view className, std::string_view stream) {
  Query query;
  // A page of 0 or below sends no page key at all.
  if (page > 0) query["page"] = std::to_string(page);
  if (!search.empty()) query["search"] = search;
  if (!className.empty()) query["class"] = className;
  if (!stream.empty()) query["stream"] = stream;

  auto reply = client.fetch<std::vector<Student>>("/edu/api/v1/students", query);
  if (!reply) return std::unexpected(std::move(reply.error()));

  StudentListResponse result;
  result.students = std::move(reply->data);
  // Without paging figures the counters stay 0, so a caller sees total_pages 0 rather than an
  // error.
  if (reply->meta) {
    result.total_pages = reply->meta->total_pages;
    result.total = reply->meta->total;
    result.page = reply->meta->page;
  }
  return result;
}

}  // namespace corvalen::api
