// Every action name the system registers, with its family. A family joins
// the registry when it is built: its rows then move out of `pending`. The
// core's actions are its own run-time's: the service's never registers them.
#include "test_runtime.h"

#include "workflow/workflow_runtime.h"

#include <gtest/gtest.h>

#include <set>

namespace nuvex::orvo::workflow::test::registration_test {
namespace {

enum class Kind { Functor, Sequence };

// One expected registration. It is a plain aggregate, so the rows of kNames fill it by position:
// name, then kind, then family. Reordering these fields means reordering the rows too. A new
// action needs a row here and a matching change to the totals checked in the test, or the test
// fails.
struct Row {
    // The exact, case-sensitive text the registry is asked for. Spellings such as
    // "licese_not_found", "greater_then" and "padd_left" are keys that must match what the
    // run-time registers, so correcting one here alone makes the lookup miss and the test fail.
    // The pointer refers to a string literal, which lives for the whole program, so nothing has to
    // own or free it.
    const char* name;
    // Decides which lookup must succeed and which must fail for this row. It also feeds the
    // functor total: changing "zip" from Sequence to Functor would raise that total by one as well
    // as swap the two registry checks.
    Kind kind;
    // Free text that links the row to kCoreFamily and kPending, both compared by content. A label
    // found in neither counts as a built service family, so a misspelt one is not reported as
    // such: a core row labelled differently from kCoreFamily would suddenly be expected in the
    // service's registry. It is also printed when the row's main check fails, which shows the area
    // a missing name belongs to.
    const char* family;
};

// The engine's own actions, then the service's inline ones, then the domain
// actions, then the core's, in registration order.
const Row kNames[] = {
    {"sequence", Kind::Sequence, "generic actions"},
    {"collection", Kind::Sequence, "generic actions"},
    {"var", Kind::Functor, "generic actions"},
    {"get_var", Kind::Functor, "generic actions"},
    {"set_var", Kind::Functor, "generic actions"},
    {"event_data", Kind::Functor, "generic actions"},
    {"current_workflow", Kind::Functor, "generic actions"},
    {"for", Kind::Functor, "generic actions"},
    {"do_while", Kind::Functor, "generic actions"},
    {"while_do", Kind::Functor, "generic actions"},
    {"find_and_do", Kind::Functor, "generic actions"},
    {"choose", Kind::Sequence, "generic actions"},
    {"when", Kind::Functor, "generic actions"},
    {"otherwise", Kind::Functor, "generic actions"},
    {"try_catch", Kind::Functor, "generic actions"},
    {"throw", Kind::Functor, "generic actions"},
    {"not", Kind::Functor, "generic actions"},
    {"or", Kind::Sequence, "generic actions"},
    {"and", Kind::Sequence, "generic actions"},
    {"equals", Kind::Functor, "generic actions"},
    {"greater_then", Kind::Functor, "generic actions"},
    {"less_than", Kind::Functor, "generic actions"},
    {"not_equals", Kind::Functor, "generic actions"},
    {"max", Kind::Functor, "generic actions"},
    {"min", Kind::Functor, "generic actions"},
    {"noop", Kind::Functor, "generic actions"},
    {"to_bool", Kind::Functor, "generic actions"},
    {"to_string", Kind::Functor, "generic actions"},
    {"to_buffer", Kind::Functor, "generic actions"},
    {"atoi", Kind::Functor, "generic actions"},
    {"str_length", Kind::Functor, "generic actions"},
    {"substring", Kind::Functor, "generic actions"},
    {"concat", Kind::Functor, "generic actions"},
    {"get_capture", Kind::Functor, "generic actions"},
    {"regex_match", Kind::Functor, "generic actions"},
    {"boost_format", Kind::Functor, "generic actions"},
    {"ends_with", Kind::Functor, "generic actions"},
    {"contains", Kind::Functor, "generic actions"},
    {"inc", Kind::Functor, "generic actions"},
    {"inc_counter", Kind::Functor, "generic actions"},
    {"make_pair", Kind::Functor, "generic actions"},
    {"first_pair_value", Kind::Functor, "generic actions"},
    {"second_pair_value", Kind::Functor, "generic actions"},
    {"get_collection_value", Kind::Functor, "generic actions"},
    {"append_to_collection", Kind::Functor, "generic actions"},
    {"append_to_uuid_collection", Kind::Functor, "generic actions"},
    {"collection_size", Kind::Functor, "generic actions"},
    {"enum_collection", Kind::Functor, "generic actions"},
    {"is_string", Kind::Functor, "generic actions"},
    {"to_lower", Kind::Functor, "generic actions"},
    {"previous_state", Kind::Functor, "generic actions"},
    {"split_string", Kind::Functor, "generic actions"},
    {"simple_collection", Kind::Sequence, "generic actions"},
    {"string_collection", Kind::Sequence, "generic actions"},
    {"uuid_collection", Kind::Sequence, "generic actions"},
    {"file_name", Kind::Functor, "utility, JSON and XML actions"},
    {"file_content", Kind::Functor, "utility, JSON and XML actions"},
    {"config_relative_path", Kind::Functor, "utility, JSON and XML actions"},
    {"absolute_path", Kind::Functor, "utility, JSON and XML actions"},
    {"move_file", Kind::Functor, "utility, JSON and XML actions"},
    {"generate_time_based_uuid", Kind::Functor, "utility, JSON and XML actions"},
    {"get_timestamp_from_uuid", Kind::Functor, "utility, JSON and XML actions"},
    {"timebased_uuid_expired", Kind::Functor, "utility, JSON and XML actions"},
    {"generate_random_uuid", Kind::Functor, "utility, JSON and XML actions"},
    {"uuid_to_string", Kind::Functor, "utility, JSON and XML actions"},
    {"uuid_from_string", Kind::Functor, "utility, JSON and XML actions"},
    {"to_hex_string", Kind::Functor, "utility, JSON and XML actions"},
    {"console", Kind::Functor, "utility, JSON and XML actions"},
    {"log", Kind::Functor, "utility, JSON and XML actions"},
    {"format_date", Kind::Functor, "utility, JSON and XML actions"},
    {"format_time", Kind::Functor, "utility, JSON and XML actions"},
    {"to_date", Kind::Functor, "utility, JSON and XML actions"},
    {"to_date_time", Kind::Functor, "utility, JSON and XML actions"},
    {"current_local_time", Kind::Functor, "argument-less actions"},
    {"current_local_date", Kind::Functor, "argument-less actions"},
    {"current_utc_time", Kind::Functor, "argument-less actions"},
    {"date_to_ptime", Kind::Functor, "utility, JSON and XML actions"},
    {"make_date_time", Kind::Functor, "utility, JSON and XML actions"},
    {"to_base64", Kind::Functor, "utility, JSON and XML actions"},
    {"from_base64", Kind::Functor, "utility, JSON and XML actions"},
    {"last_error", Kind::Functor, "argument-less actions"},
    {"last_error_message", Kind::Functor, "argument-less actions"},
    {"error_text", Kind::Functor, "utility, JSON and XML actions"},
    {"zip", Kind::Sequence, "utility, JSON and XML actions"},
    {"zip_file", Kind::Functor, "utility, JSON and XML actions"},
    {"zip_to_file", Kind::Functor, "utility, JSON and XML actions"},
    {"unzip", Kind::Functor, "utility, JSON and XML actions"},
    {"enum_zip_files", Kind::Functor, "utility, JSON and XML actions"},
    {"create_file", Kind::Functor, "utility, JSON and XML actions"},
    {"read_file", Kind::Functor, "utility, JSON and XML actions"},
    {"sleep", Kind::Functor, "utility, JSON and XML actions"},
    {"sha256", Kind::Functor, "utility, JSON and XML actions"},
    {"buffer_size", Kind::Functor, "utility, JSON and XML actions"},
    {"string_replace_all", Kind::Functor, "utility, JSON and XML actions"},
    {"stoul", Kind::Functor, "utility, JSON and XML actions"},
    {"padd_left", Kind::Functor, "utility, JSON and XML actions"},
    {"uin_check_summ", Kind::Functor, "utility, JSON and XML actions"},
    {"timestamp_in_millisec", Kind::Functor, "argument-less actions"},
    {"timestamp_in_nanosec", Kind::Functor, "argument-less actions"},
    {"add_days_to_date", Kind::Functor, "utility, JSON and XML actions"},
    {"difference_datetime", Kind::Functor, "utility, JSON and XML actions"},
    {"license_print_form_field", Kind::Functor, "lifecycle and service actions"},
    {"licese_not_found", Kind::Functor, "lifecycle and service actions"},
    {"license_not_found_print_form", Kind::Functor, "lifecycle and service actions"},
    {"license_print_form_enumerator", Kind::Functor, "argument-less actions"},
    {"write_journal", Kind::Functor, "lifecycle and service actions"},
    {"url_encode", Kind::Functor, "utility, JSON and XML actions"},
    {"get_internal_param", Kind::Functor, "utility, JSON and XML actions"},
    {"process_event", Kind::Functor, "lifecycle and service actions"},
    {"enqueue_event", Kind::Functor, "lifecycle and service actions"},
    {"soap_history_item", Kind::Functor, "lifecycle and service actions"},
    {"soap_history_item_info", Kind::Functor, "lifecycle and service actions"},
    {"history_message", Kind::Functor, "lifecycle and service actions"},
    {"create_child_workflow", Kind::Functor, "lifecycle and service actions"},
    {"create_workflow", Kind::Functor, "lifecycle and service actions"},
    {"workflow_id", Kind::Functor, "lifecycle and service actions"},
    {"workflow_type", Kind::Functor, "lifecycle and service actions"},
    {"workflow_state", Kind::Functor, "lifecycle and service actions"},
    {"internal_flow_state", Kind::Functor, "lifecycle and service actions"},
    {"set_internal_flow_state", Kind::Functor, "lifecycle and service actions"},
    {"get_workflow", Kind::Functor, "lifecycle and service actions"},
    {"workflow_running", Kind::Functor, "lifecycle and service actions"},
    {"workflow_finished", Kind::Functor, "lifecycle and service actions"},
    {"epgu_status_history_item", Kind::Functor, "lifecycle and service actions"},
    {"epgu_history_item_field", Kind::Functor, "lifecycle and service actions"},
    {"epgu_history_item_extra_data", Kind::Functor, "lifecycle and service actions"},
    {"modify_document_data", Kind::Functor, "document actions"},
    {"copy_document_data", Kind::Functor, "document actions"},
    {"merge_document_data", Kind::Functor, "document actions"},
    {"has_document_data_value", Kind::Functor, "document actions"},
    {"has_document_data_item", Kind::Functor, "document actions"},
    {"document_data_item", Kind::Functor, "document actions"},
    {"document_data_items_count", Kind::Functor, "document actions"},
    {"document_data_value", Kind::Functor, "document actions"},
    {"set_document_data_value", Kind::Functor, "document actions"},
    {"enum_document_data_items", Kind::Functor, "document actions"},
    {"insert_document_data_item", Kind::Functor, "document actions"},
    {"set_document_external_id", Kind::Functor, "document actions"},
    {"document_external_id", Kind::Functor, "document actions"},
    {"document_to_xml", Kind::Functor, "document actions"},
    {"xml_merge_to_document", Kind::Functor, "document actions"},
    {"json_merge_to_document", Kind::Functor, "document actions"},
    {"is_document_data_valid", Kind::Functor, "argument-less actions"},
    {"remove_document_data_item", Kind::Functor, "document actions"},
    {"set_epgu_order_id", Kind::Functor, "document actions"},
    {"epgu_order_id", Kind::Functor, "document actions"},
    {"document_data_item_collection", Kind::Sequence, "argument-less actions"},
    {"xml_bytes", Kind::Functor, "utility, JSON and XML actions"},
    {"parse_xml", Kind::Functor, "utility, JSON and XML actions"},
    {"xslt_transformation", Kind::Functor, "utility, JSON and XML actions"},
    {"xpath_value_request", Kind::Functor, "utility, JSON and XML actions"},
    {"xpath_element_request", Kind::Functor, "utility, JSON and XML actions"},
    {"xml_find_first_element", Kind::Functor, "utility, JSON and XML actions"},
    {"xml_has_element", Kind::Functor, "utility, JSON and XML actions"},
    {"get_xml_element_attribute", Kind::Functor, "utility, JSON and XML actions"},
    {"has_xml_element_attribute", Kind::Functor, "utility, JSON and XML actions"},
    {"get_xml_element_text_content", Kind::Functor, "utility, JSON and XML actions"},
    {"set_xml_element_text_content", Kind::Functor, "utility, JSON and XML actions"},
    {"enum_xml_elements", Kind::Functor, "utility, JSON and XML actions"},
    {"xml_document", Kind::Functor, "utility, JSON and XML actions"},
    {"xml_document_from_element", Kind::Functor, "utility, JSON and XML actions"},
    {"xml_elements", Kind::Sequence, "argument-less actions"},
    {"xml_attributes", Kind::Sequence, "utility, JSON and XML actions"},
    {"xml_element", Kind::Functor, "utility, JSON and XML actions"},
    {"import_xml_element", Kind::Functor, "utility, JSON and XML actions"},
    {"xml_attribute", Kind::Functor, "utility, JSON and XML actions"},
    {"xsd_validation", Kind::Functor, "utility, JSON and XML actions"},
    {"set_attribute", Kind::Functor, "utility, JSON and XML actions"},
    {"insert_xml_element_before", Kind::Functor, "utility, JSON and XML actions"},
    {"insert_xml_element_after", Kind::Functor, "utility, JSON and XML actions"},
    {"append_child_xml_element", Kind::Functor, "utility, JSON and XML actions"},
    {"is_empty_xml_element", Kind::Functor, "utility, JSON and XML actions"},
    {"json_undefined", Kind::Functor, "argument-less actions"},
    {"json_object", Kind::Functor, "utility, JSON and XML actions"},
    {"json_array", Kind::Sequence, "utility, JSON and XML actions"},
    {"json", Kind::Functor, "utility, JSON and XML actions"},
    {"parse_json", Kind::Functor, "utility, JSON and XML actions"},
    {"get_json_value", Kind::Functor, "utility, JSON and XML actions"},
    {"has_json_item", Kind::Functor, "utility, JSON and XML actions"},
    {"has_json_value", Kind::Functor, "utility, JSON and XML actions"},
    {"is_json_null", Kind::Functor, "utility, JSON and XML actions"},
    {"enum_json_array", Kind::Functor, "utility, JSON and XML actions"},
    {"http_post_request", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"http_post", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"http_get", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"netquery", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"http_response", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"soap_request", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"soap_response", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"soap_response_envelope", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"soap_request_envelope", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"http_response_body", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"netquery_body", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"http_server", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"http_get_request", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"http_send_response", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"ftp_upload", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"ftp_download", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"ftp_rm", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"ftp_mkd", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"ftp_rmd", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"smev_private_key", Kind::Functor, "argument-less actions"},
    {"has_smev_private_key", Kind::Functor, "argument-less actions"},
    {"current_person_private_key", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"has_current_person_private_key", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"has_person_private_key", Kind::Functor, "argument-less actions"},
    {"person_private_key", Kind::Functor, "argument-less actions"},
    {"ws_security_signature", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"smev3_signature", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"xml_dsign", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"pkcs7_signature", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"validate_smev3_signature", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"validate_wssecurity_signature", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"xsd_unit_person_private_key", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"has_xsd_unit_person_private_key", Kind::Functor, "argument-less actions"},
    {"service_settings_url", Kind::Functor, "lifecycle and service actions"},
    {"service_settings_sender_code", Kind::Functor, "lifecycle and service actions"},
    {"service_settings_sender_name", Kind::Functor, "lifecycle and service actions"},
    {"service_settings_additional", Kind::Functor, "lifecycle and service actions"},
    {"hash_gost", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"hash_gost_from_certificate", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"hash_alg_from_signature", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"md5", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"get_signatures", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"validate_pkcs7_signature", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"parse_certificate", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"certificate_field", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"certificate_from_pkcs7_detached_signature", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"get_certificate", Kind::Functor, "crypto, HTTP and FTP actions"},
    {"is_certificate", Kind::Functor, "argument-less actions"},
    {"fs_full_file_url", Kind::Functor, "utility, JSON and XML actions"},
    {"check_workflow_chargeable", Kind::Functor, "lifecycle and service actions"},
    {"get_full_workflow_version", Kind::Functor, "lifecycle and service actions"},
    {"calculate_discount", Kind::Functor, "utility, JSON and XML actions"},
    {"calculate_discount_multiplier", Kind::Functor, "utility, JSON and XML actions"},
    {"make_filter_from_document_item", Kind::Functor, "lifecycle and service actions"},
    {"make_empty_filter", Kind::Functor, "argument-less actions"},
    {"get_schedule_time_slot_field", Kind::Functor, "lifecycle and service actions"},
    {"xsd_unit_is_signature_person_enabled", Kind::Functor, "lifecycle and service actions"},
    {"xsd_unit_need_personal_sign_records", Kind::Functor, "lifecycle and service actions"},
    {"xsd_unit_need_personal_sign_request_data", Kind::Functor, "lifecycle and service actions"},
    {"xsd_unit_sign_one_record", Kind::Functor, "lifecycle and service actions"},
    {"xsd_unit_smev3_version", Kind::Functor, "lifecycle and service actions"},
    {"xsd_unit_is_directive_protocol", Kind::Functor, "lifecycle and service actions"},
    {"xsd_unit_is_attachment_signature_person", Kind::Functor, "lifecycle and service actions"},
    {"unique_attachment_ids", Kind::Functor, "lifecycle and service actions"},
    {"workflow_enumerator", Kind::Functor, "core actions"},
    {"get_service_settings", Kind::Functor, "core actions"},
    {"epgu_history_item_enumerator", Kind::Functor, "core actions"},
    {"set_epgu_history_item_processed", Kind::Functor, "core actions"},
    {"person_profile", Kind::Functor, "core actions"},
    {"file_uploader", Kind::Functor, "core actions"},
    {"throw_error_with_file", Kind::Functor, "core actions"},
    {"save_status_details", Kind::Functor, "core actions"},
    {"get_next_state", Kind::Functor, "core actions"},
    {"start_wait_for_correction", Kind::Functor, "core actions"},
    {"correction_received", Kind::Functor, "core actions"},
    {"ref_items_enumerator", Kind::Functor, "core actions"},
    {"schedule_time_slot_enumerator", Kind::Functor, "core actions"},
    {"organization_profile", Kind::Functor, "core actions"},
    {"book_schedule_time_slot", Kind::Functor, "core actions"},
    {"schedule_time_slot_by_id", Kind::Functor, "core actions"},
    {"find_schedule_time_slot", Kind::Functor, "core actions"},
    {"find_schedule_time_slot_by_order_id", Kind::Functor, "core actions"},
    {"free_schedule_time_slot", Kind::Functor, "core actions"},
    {"finish_schedule_time_slot", Kind::Functor, "core actions"},
    {"attach_workflow_to_booking_slot", Kind::Functor, "core actions"},
    {"link_workflows", Kind::Functor, "core actions"},
    {"reload_expires_at", Kind::Functor, "core actions"},
    {"set_expires_at", Kind::Functor, "core actions"},
    {"set_workflow_parent", Kind::Functor, "core actions"},
    {"get_extract_from_license_register", Kind::Functor, "core actions"},
    {"get_license_copy_act_print_form", Kind::Functor, "core actions"},
    {"enum_licenses", Kind::Functor, "core actions"},
    {"set_license_field", Kind::Functor, "core actions"},
    {"set_license_field_by_number_date_ogrn", Kind::Functor, "core actions"},
    {"add_workflow_response", Kind::Functor, "core actions"},
    {"set_workflow_exported", Kind::Functor, "core actions"},
    {"find_reference_book_item", Kind::Functor, "core actions"},
    {"license_info_by_ogrn", Kind::Functor, "core actions"},
    {"license_info_by_inn", Kind::Functor, "core actions"},
    {"set_license_updates", Kind::Functor, "core actions"},
    {"clear_license_updates", Kind::Functor, "core actions"},
    {"files_enumerator", Kind::Functor, "core actions"},
    {"set_file_signature", Kind::Functor, "core actions"},
    {"set_file_status", Kind::Functor, "core actions"},
    {"upload_file", Kind::Functor, "core actions"},
    {"download_file", Kind::Functor, "core actions"},
    {"set_file", Kind::Functor, "core actions"},
    {"html_to_pdf", Kind::Functor, "core actions"},
    {"pdf_global_param", Kind::Functor, "core actions"},
    {"pdf_object_param", Kind::Functor, "core actions"},
    {"pdf_param_collection", Kind::Sequence, "core actions"},
    {"prepare_html", Kind::Functor, "core actions"},
    {"html_replace_param", Kind::Functor, "core actions"},
    {"html_replace_collection", Kind::Sequence, "core actions"},
    {"s3_upload", Kind::Functor, "core actions"},
    {"s3_download", Kind::Functor, "core actions"},
};

// Actions built so far outside the families.
const std::set<std::string> kBuilt = {
    // The argument-less actions built so far, and the document actions' one
    // name that the table files with them.
    "current_local_time", "current_local_date", "current_utc_time", "last_error", "last_error_message",
    "timestamp_in_millisec", "timestamp_in_nanosec", "generate_time_based_uuid", "generate_random_uuid",
    "smev_private_key", "has_smev_private_key", "has_current_person_private_key", "has_person_private_key",
    "person_private_key", "has_xsd_unit_person_private_key", "is_certificate",
    "document_data_item_collection", "is_document_data_valid",
    // Utility actions.
    "format_date", "format_time", "to_date", "to_date_time", "date_to_ptime", "make_date_time",
    "add_days_to_date", "difference_datetime", "get_timestamp_from_uuid", "timebased_uuid_expired",
    "uuid_to_string", "uuid_from_string", "to_hex_string", "to_base64", "from_base64", "sha256",
    "buffer_size", "string_replace_all", "stoul", "padd_left", "uin_check_summ", "url_encode",
    "calculate_discount", "calculate_discount_multiplier",
    // XML and JSON actions, with the two argument-less ones that make their
    // values.
    "xml_bytes", "parse_xml", "xslt_transformation", "xpath_value_request", "xpath_element_request",
    "xml_find_first_element", "xml_has_element", "get_xml_element_attribute", "has_xml_element_attribute",
    "get_xml_element_text_content", "set_xml_element_text_content", "enum_xml_elements", "xml_document",
    "xml_document_from_element", "xml_elements", "xml_attributes", "xml_element", "import_xml_element",
    "xml_attribute", "xsd_validation", "set_attribute", "insert_xml_element_before",
    "insert_xml_element_after", "append_child_xml_element", "is_empty_xml_element", "json_undefined",
    "json_object", "json_array", "json", "parse_json", "get_json_value", "has_json_item", "has_json_value",
    "is_json_null", "enum_json_array",
    // Files, ZIP archives, log, sleep and error text.
    "file_name", "file_content", "config_relative_path", "absolute_path", "move_file", "create_file",
    "read_file", "fs_full_file_url", "zip", "zip_file", "zip_to_file", "unzip", "enum_zip_files", "console",
    "log", "sleep", "error_text", "get_internal_param",
    // HTTP and SOAP actions.
    "http_post_request", "http_post", "http_get", "netquery", "http_response", "soap_request",
    "soap_response", "soap_response_envelope", "soap_request_envelope", "http_response_body", "netquery_body",
    "http_server", "http_get_request", "http_send_response",
    // Crypto actions.
    "current_person_private_key", "ws_security_signature", "smev3_signature", "xml_dsign", "pkcs7_signature",
    "validate_smev3_signature", "validate_wssecurity_signature", "xsd_unit_person_private_key", "hash_gost",
    "hash_gost_from_certificate", "hash_alg_from_signature", "md5", "get_signatures",
    "validate_pkcs7_signature", "parse_certificate", "certificate_field",
    "certificate_from_pkcs7_detached_signature", "get_certificate",
    // FTP actions.
    "ftp_upload", "ftp_download", "ftp_rm", "ftp_mkd", "ftp_rmd",
    // Workflow control, inspection and history actions.
    "process_event", "enqueue_event", "soap_history_item", "soap_history_item_info", "history_message",
    "create_child_workflow", "create_workflow", "workflow_id", "workflow_type", "workflow_state",
    "internal_flow_state", "set_internal_flow_state", "get_workflow", "workflow_running", "workflow_finished",
    "epgu_status_history_item", "epgu_history_item_field", "epgu_history_item_extra_data",
    "unique_attachment_ids",
    // Service actions: XSD unit, service settings, queue, licence register
    // and journal, with the two argument-less ones that make their values.
    "license_print_form_field", "licese_not_found", "license_not_found_print_form",
    "license_print_form_enumerator", "write_journal", "service_settings_url", "service_settings_sender_code",
    "service_settings_sender_name", "service_settings_additional", "check_workflow_chargeable",
    "get_full_workflow_version", "make_filter_from_document_item", "make_empty_filter",
    "get_schedule_time_slot_field", "xsd_unit_is_signature_person_enabled",
    "xsd_unit_need_personal_sign_records", "xsd_unit_need_personal_sign_request_data",
    "xsd_unit_sign_one_record", "xsd_unit_smev3_version", "xsd_unit_is_directive_protocol",
    "xsd_unit_is_attachment_signature_person"};
// Families not built yet: none of their names may be registered. Every
// family of the service is built now.
const std::set<std::string> kPending = {};

// Must equal, character for character, the family text of the core rows in kNames. If only one
// side were renamed, row.family != kCoreFamily would become true for those rows and, since
// kPending doesn't list them, the test would demand that the service register them. Its type
// matters as well: comparing a const char* with a std::string compares characters, while two const
// char* values would compare addresses.
const std::string kCoreFamily = "core actions";

// The service's run-time with storage that knows nothing: only its registry
// matters here.
class RegistryRuntime final : public workflow::Runtime {
public:
    // This and the overrides below replace the run-time's storage hooks with ones that touch
    // nothing, so the test needs no database. The override keyword keeps them honest: if a
    // signature in workflow::Runtime changes, the compiler rejects the stale one here instead of
    // letting it become an unrelated overload.
    void saveEpguStatusHistory(workflow::Workflow&) override {}
    // Ignores the yield context, so a call returns straight away without suspending a coroutine.
    // The workflow is neither stored nor changed, and nothing saved through this call can be
    // loaded back later.
    void persistAsync(workflow::Workflow&, abstract_workflow::YieldContext) override {}
    // Drops the data without an error. A test that needs to see what was written can't use this
    // class, because no copy or call count is kept.
    void persistWorkflowData(workflow::Workflow&) override {}
    // The two load methods must give the same answer for an id, whether the caller waits through a
    // yield context or not; here both report that there is no such workflow. The id isn't looked
    // at, so the nil id and a freshly generated one are treated alike.
    workflow::WorkflowPtr loadWorkflowAsync(const boost::uuids::uuid&,
                                            abstract_workflow::YieldContext) override {
        // An empty pointer stands for "not found" rather than an exception. Code driven through
        // this run-time therefore has to test the result before using it. The registry check below
        // doesn't load a workflow itself.
        return nullptr;
    }
    // The blocking counterpart of the load above, with the same empty result for any id.
    workflow::WorkflowPtr loadWorkflow(const boost::uuids::uuid&) override { return nullptr; }
    // Leaves the object behind the pointer exactly as the caller passed it, since there is no
    // stored state to refresh it from. The pointer is not dereferenced, so an empty one does no
    // harm here.
    void reloadWorkflowData(const workflow::WorkflowPtr&) override {}
    // Behaves like the blocking reload: it neither reads the workflow nor yields, so whatever the
    // caller holds in memory stays current.
    void reloadAsync(const workflow::WorkflowPtr&, abstract_workflow::YieldContext) override {}
};

// Works in three stages. The table is first checked against itself, for duplicates and totals,
// without a run-time. Each row is then looked up in both registries of a real parser, and finally
// the registries are walked the other way to find names the table lacks. Both directions are
// needed: the row loop can't see an extra registration, and the reverse walk can't see a missing
// one. The checks are EXPECT ones, so a single run lists all the mismatches instead of stopping at
// the first.
TEST(RegistrationTest, RegisteredNamesMatchTheTable) {
    // Filled by the first loop and read again by the two reverse walks at the end, so that loop
    // has to finish before they run. It holds copies of the names as std::string, which makes
    // lookups compare text and not pointers.
    std::set<std::string> names;
    // Counts rows, while names counts distinct texts. The two totals therefore react differently
    // to a duplicate: adding a second "log" row would leave the set at its old size but raise this
    // counter by one.
    int functors = 0;
    // This pass looks only at the table, so a mistake in it is reported separately from a mistake
    // in the registration code.
    for (const auto& row : kNames) {
        // The second member of insert's result is false when the name was already there, whatever
        // the kind or family of the earlier row. A repeated name would otherwise go unnoticed by
        // the registry lookups, since both rows would find the same entry. The loop carries on
        // after a failure and reports further repeats.
        EXPECT_TRUE(names.insert(row.name).second) << "twice: " << row.name;
        // The comparison yields a bool, which adds 1 for a functor and 0 for a sequence. For the
        // first three rows, "sequence", "collection" and "var", the counter goes 0, 0, 1.
        functors += row.kind == Kind::Functor;
    }
    // The total guards against a row being dropped from the table. If a row and its registration
    // were both removed, the later lookups would still agree with each other and only the totals
    // would show the loss. The core rows count here too, although the service must not register
    // them, so this is not the number of names expected in the parser.
    EXPECT_EQ(names.size(), 298u);
    // Together with the total above this fixes the number of sequences: 298 - 283 = 15. Adding a
    // functor action means raising both numbers, while adding a sequence action raises only the
    // first. Turning a row from one kind into the other changes this number alone.
    EXPECT_EQ(functors, 283);

    // The test registers nothing by hand. The names must be in place once the run-time has been
    // constructed and its parser asked for, so this also covers the wiring that fills the registry
    // and not merely the individual actions.
    RegistryRuntime runtime;
    // Bound by reference, so the registries are inspected without asking for a copy. The run-time
    // is a local declared before it and stays alive until the end of the test, which keeps the
    // reference usable in all the loops below.
    const auto& parser = runtime.parser();
    // Core rows are visited as well, because their absence is part of what is checked. Skipping
    // them would let a core action slip into the service's registry: the reverse walk would accept
    // it, as its name is in the table.
    for (const auto& row : kNames) {
        // Says whether the row must be registered. The core test comes first and overrides the
        // rest, so no entry in kBuilt can make a core name expected. For other rows, kBuilt
        // matters only while the family is in kPending. With kPending empty, "md5" gives true &&
        // (true || true), "sequence", which kBuilt doesn't list, gives true && (false || true),
        // and "s3_upload" gives false at once. Were "generic actions" put into kPending,
        // "sequence" would become false && thus expected to be absent.
        const bool built =
            row.family != kCoreFamily && (kBuilt.count(row.name) || !kPending.count(row.family));
        // Both registries are queried for each row, not just the one its kind names, because the
        // second answer is needed to prove that the name was not registered under the wrong kind.
        const bool asFunctor = parser.functors.contains(row.name);
        // Kept as a separate flag so that a name present in both registries can be told from one
        // that was moved: the first breaks only the exclusivity check below, the second breaks the
        // main check too when the row is expected.
        const bool asSequence = parser.sequences.contains(row.name);
        // Compares for equality instead of merely requiring presence, so it fails in both
        // directions: an expected name that is missing, and an unexpected one that is there. For
        // "zip", a built sequence, asSequence must be true. For "pdf_param_collection", a core
        // sequence, asSequence must be false. The message adds the family, which tells a forgotten
        // service action from a leaked core one.
        EXPECT_EQ(row.kind == Kind::Functor ? asFunctor : asSequence, built)
            << row.name << " (" << row.family << ")";
        // Looks at the registry opposite to the row's kind and holds whether or not the row is
        // expected. For "choose", a sequence, it requires asFunctor to be false. Without it, an
        // action registered under both kinds would pass the check above, and a core name
        // registered under the wrong kind would pass every check here.
        EXPECT_FALSE(row.kind == Kind::Functor ? asSequence : asFunctor) << row.name;
    }
    // The reverse direction: a functor registered without a row in kNames fails here under its own
    // name. This is what forces a new action to be added to the table. It tests only that the text
    // is known; the kind and the core rule were settled row by row above.
    for (const auto& [name, creator] : parser.functors.creators) EXPECT_TRUE(names.count(name)) << name;
    // Sequences live in their own map and need their own walk, as an unlisted sequence would not
    // turn up among the functors. An empty map would pass this loop without a single check, which
    // is harmless because the row loop has already demanded the expected sequences.
    for (const auto& [name, creator] : parser.sequences.creators) EXPECT_TRUE(names.count(name)) << name;
    // Literal parsers have no names in the table, so only their number is checked: none, or a
    // second one, fails the test. Adding another literal parser to the run-time means changing
    // this number, and the check says nothing about which parser is the one present.
    EXPECT_EQ(parser.literalParsers.size(), 1u);
}

}  // namespace
}  // namespace nuvex::orvo::workflow::test::registration_test
