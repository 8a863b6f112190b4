#pragma once

// Relationship types, content types and namespaces of the Office Open XML packages the
// engine reads, in their Transitional and Strict spellings.

#include <string_view>

namespace engine::opc {

// Relationship types.
inline constexpr std::string_view kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view kOfficeDocumentStrict =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";
inline constexpr std::string_view kCustomProperties =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties";
inline constexpr std::string_view kCustomPropertiesStrict =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/customProperties";

// Relationship types of the document part, without their common prefix.
inline constexpr std::string_view kTransitionalRelationshipPrefix =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
inline constexpr std::string_view kStrictRelationshipPrefix =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/";

// Macro parts, which a document made from a macro-enabled template does not keep.
inline constexpr std::string_view kVbaProject =
    "http://schemas.microsoft.com/office/2006/relationships/vbaProject";
inline constexpr std::string_view kVbaData =
    "http://schemas.microsoft.com/office/2006/relationships/wordVbaData";
inline constexpr std::string_view kKeyMapCustomizations =
    "http://schemas.microsoft.com/office/2006/relationships/keyMapCustomizations";
inline constexpr std::string_view kAttachedToolbars =
    "http://schemas.microsoft.com/office/2006/relationships/attachedToolbars";

// Content types of the main document part.
inline constexpr std::string_view kDocumentMain =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
inline constexpr std::string_view kTemplateMain =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml";
inline constexpr std::string_view kMacroDocumentMain =
    "application/vnd.ms-word.document.macroEnabled.main+xml";
inline constexpr std::string_view kMacroTemplateMain =
    "application/vnd.ms-word.template.macroEnabledTemplate.main+xml";

inline constexpr std::string_view kCustomPropertiesType =
    "application/vnd.openxmlformats-officedocument.custom-properties+xml";
inline constexpr std::string_view kRelationshipsType =
    "application/vnd.openxmlformats-package.relationships+xml";

// Namespaces of the custom properties part.
inline constexpr std::string_view kCustomPropertiesNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties";
inline constexpr std::string_view kCustomPropertiesNamespaceStrict =
    "http://purl.oclc.org/ooxml/officeDocument/customProperties";
inline constexpr std::string_view kVariantTypesNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
inline constexpr std::string_view kVariantTypesNamespaceStrict =
    "http://purl.oclc.org/ooxml/officeDocument/docPropsVTypes";

// Namespaces of WordprocessingML and of relationship references inside it.
inline constexpr std::string_view kWordNamespace =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view kWordNamespaceStrict =
    "http://purl.oclc.org/ooxml/wordprocessingml/main";
inline constexpr std::string_view kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kRelationshipsNamespaceStrict =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";

}  // namespace engine::opc
