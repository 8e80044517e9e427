/*
 * Declares PDFium's binary interface by hand: opaque handles, structs passed by pointer, a few
 * flag values, and one macro list of signatures from which the Api table of function pointers is
 * generated. Calls go through an Api instance, not linked symbols, so the compiler cannot compare
 * a declaration here with the library; a wrong parameter type or field order shows up only at run
 * time. Each handle points to its own incomplete struct, so passing a page where a document is
 * expected does not compile. Handles are released in reverse order of opening: text page, then
 * page, then document.
 */
#pragma once

// The part of PDFium's C interface that the engine calls. PDFium ships without headers, so its types and the
// signatures of the functions used are declared here, and the functions are looked up when the library is
// loaded (Runtime.cpp). Only core/pdf includes this header.

#include <cstddef>

namespace tolvo_pdf::pdfium {

using FPDF_BOOL = int;
using FPDF_DWORD = unsigned long;
using FPDF_BYTESTRING = const char*;
using FPDF_WCHAR = unsigned short;
using FPDF_WIDESTRING = const FPDF_WCHAR*;

using FPDF_DOCUMENT = struct fpdf_document_t__*;
using FPDF_PAGE = struct fpdf_page_t__*;
using FPDF_BITMAP = struct fpdf_bitmap_t__*;
using FPDF_TEXTPAGE = struct fpdf_textpage_t__*;
using FPDF_SCHHANDLE = struct fpdf_schhandle_t__*;
using FPDF_BOOKMARK = struct fpdf_bookmark_t__*;
using FPDF_DEST = struct fpdf_dest_t__*;
using FPDF_ACTION = struct fpdf_action_t__*;
using FPDF_ANNOTATION = struct fpdf_annotation_t__*;
using FPDF_PAGEOBJECT = struct fpdf_pageobject_t__*;

// Start-up options for FPDF_InitLibraryWithConfig, which has to run before the other PDFium calls.
// The library reads the fields by offset, so their order and types must stay as they are.
struct FPDF_LIBRARY_CONFIG {
  // Tells PDFium how far down the struct it may read: with 2 it stops after m_v8EmbedderSlot, with
  // 4 it also takes m_RendererType. The fields have no defaults, so a version higher than the
  // fields actually filled in makes PDFium act on indeterminate values.
  int version;
  // An array of font directories ended by a null pointer, without which PDFium would read past the
  // last entry. A null array selects the default directories.
  const char** m_pUserFontPaths;
  // V8 isolate for library builds with JavaScript; null lets PDFium create its own.
  void* m_pIsolate;
  unsigned int m_v8EmbedderSlot;
  void* m_pPlatform;   // read from version 3 on
  // Has to name a rendering back end that the loaded library was built with.
  int m_RendererType;  // read from version 4 on
};

// Output sink for FPDF_SaveAsCopy. PDFium hands the same pointer back as self and offers no
// user-data argument, so a caller that needs a buffer or file keeps it in an object with this
// struct as its base or first member, and casts self back to that object.
struct FPDF_FILEWRITE {
  int version;
  // Called repeatedly with consecutive pieces of the output, so it has to append. Nonzero means
  // the piece was taken; zero makes the save fail. The data is PDFium's and must be copied or
  // written out before returning. Errors go back through the result, because an exception would
  // have to unwind through PDFium's own frames.
  int (*WriteBlock)(FPDF_FILEWRITE* self, const void* data, unsigned long size);
};

// Page size in points of 1/72 inch, so A4 is about 595 by 842. FPDF_GetPageSizeByIndexF fills it
// without a page handle, with width and height swapped for a page rotated by 90 or 270 degrees.
struct FS_SIZEF {
  float width;
  float height;
};
// A point in page space, where y grows upwards, unlike bitmap rows. FPDFAnnot_AddInkStroke reads a
// contiguous array of these and takes its length in points, not bytes.
struct FS_POINTF {
  float x;
  float y;
};
// A rectangle in page space. Since y grows upwards, top is the larger vertical value: a 200 by 100
// box with its lower left corner at (50, 600) has left 50, top 700, right 250, bottom 600. Other
// calls order their values differently: FPDFPage_SetCropBox takes left, bottom, right, top, and
// FPDFPageObj_CreateNewRect takes x, y, width, height.
struct FS_RECTF {
  float left;
  float top;
  float right;
  float bottom;
};
// Corners of one marked area of a text markup annotation, in Z order and not round the outline. A
// box from (50, 600) to (250, 700) is (50, 700), (250, 700), (50, 600), (250, 600). PDFium derives
// the bounding rectangle from the second and third points, so these must be opposite corners.
struct FS_QUADPOINTSF {
  float x1, y1, x2, y2, x3, y3, x4, y4;
};

// Values of the interface that the engine relies on.
inline constexpr unsigned long kErrorPassword = 4;   // FPDF_ERR_PASSWORD
// Four bytes per pixel, in memory order blue, green, red, alpha, so a row of 100 pixels needs a
// stride of at least 400 bytes. This is a format for FPDFBitmap_CreateEx; the third argument of
// FPDFBitmap_Create is only an alpha flag.
inline constexpr int kBitmapBGRA = 4;                // FPDFBitmap_BGRA
// Passed in the last argument of FPDF_RenderPageBitmap; without it the page is drawn without its
// annotations.
inline constexpr int kRenderAnnotations = 0x01;      // FPDF_ANNOT
inline constexpr FPDF_DWORD kSaveNoIncremental = 2;  // FPDF_NO_INCREMENTAL
// The flags combine as bits, 2 | 4 = 6, so a snapshot is a full rewrite that also drops the
// document's encryption.
inline constexpr FPDF_DWORD kSaveSnapshot = 6;       // FPDF_NO_INCREMENTAL | FPDF_REMOVE_SECURITY
// A result of FPDFAction_GetType for a jump within the same document, whose target
// FPDFAction_GetDest can return.
inline constexpr unsigned long kActionGoTo = 1;      // PDFACTION_GOTO
// Fill mode for FPDFPath_SetDrawMode. Stroking is a separate argument, so an outline alone is
// kFillNone with a nonzero stroke flag.
inline constexpr int kFillNone = 0;                  // FPDF_FILLMODE_NONE
// Fills by the nonzero winding rule: where a path overlaps itself in the same direction the count
// is 2 and the area stays filled, while the even-odd rule would leave a hole.
inline constexpr int kFillWinding = 2;               // FPDF_FILLMODE_WINDING

/// Every PDFium function the engine calls, as X(name, result, parameters).
#define TOLVO_PDFIUM_FUNCTIONS(X)                                                                                   \
  /* library and documents */                                                                                       \
  X(FPDF_InitLibraryWithConfig, void, (const FPDF_LIBRARY_CONFIG*))                                                 \
  X(FPDF_DestroyLibrary, void, ())                                                                                  \
  X(FPDF_LoadMemDocument64, FPDF_DOCUMENT, (const void*, std::size_t, FPDF_BYTESTRING))                             \
  X(FPDF_LoadDocument, FPDF_DOCUMENT, (FPDF_BYTESTRING, FPDF_BYTESTRING))                                           \
  X(FPDF_GetLastError, unsigned long, ())                                                                           \
  X(FPDF_CreateNewDocument, FPDF_DOCUMENT, ())                                                                      \
  X(FPDF_CloseDocument, void, (FPDF_DOCUMENT))                                                                      \
  X(FPDF_GetPageCount, int, (FPDF_DOCUMENT))                                                                        \
  X(FPDF_GetPageSizeByIndexF, FPDF_BOOL, (FPDF_DOCUMENT, int, FS_SIZEF*))                                           \
  X(FPDF_SaveAsCopy, FPDF_BOOL, (FPDF_DOCUMENT, FPDF_FILEWRITE*, FPDF_DWORD))                                       \
  /* pages */                                                                                                       \
  X(FPDF_LoadPage, FPDF_PAGE, (FPDF_DOCUMENT, int))                                                                 \
  X(FPDF_ClosePage, void, (FPDF_PAGE))                                                                              \
  X(FPDF_GetPageWidthF, float, (FPDF_PAGE))                                                                         \
  X(FPDF_GetPageHeightF, float, (FPDF_PAGE))                                                                        \
  X(FPDFPage_GetRotation, int, (FPDF_PAGE))                                                                         \
  X(FPDFPage_SetRotation, void, (FPDF_PAGE, int))                                                                   \
  X(FPDFPage_New, FPDF_PAGE, (FPDF_DOCUMENT, int, double, double))                                                  \
  X(FPDFPage_Delete, void, (FPDF_DOCUMENT, int))                                                                    \
  X(FPDF_MovePages, FPDF_BOOL, (FPDF_DOCUMENT, const int*, unsigned long, int))                                     \
  X(FPDFPage_InsertObject, void, (FPDF_PAGE, FPDF_PAGEOBJECT))                                                      \
  X(FPDFPage_CountObjects, int, (FPDF_PAGE))                                                                        \
  X(FPDFPage_SetCropBox, void, (FPDF_PAGE, float, float, float, float))                                             \
  X(FPDF_GetPageBoundingBox, FPDF_BOOL, (FPDF_PAGE, FS_RECTF*))                                                     \
  X(FPDFPage_GenerateContent, FPDF_BOOL, (FPDF_PAGE))                                                               \
  /* rendering */                                                                                                   \
  X(FPDFBitmap_CreateEx, FPDF_BITMAP, (int, int, int, void*, int))                                                  \
  X(FPDFBitmap_Create, FPDF_BITMAP, (int, int, int))                                                                \
  X(FPDFBitmap_FillRect, FPDF_BOOL, (FPDF_BITMAP, int, int, int, int, FPDF_DWORD))                                  \
  X(FPDFBitmap_Destroy, void, (FPDF_BITMAP))                                                                        \
  X(FPDF_RenderPageBitmap, void, (FPDF_BITMAP, FPDF_PAGE, int, int, int, int, int, int))                            \
  X(FPDF_DeviceToPage, FPDF_BOOL, (FPDF_PAGE, int, int, int, int, int, int, int, double*, double*))                 \
  /* text */                                                                                                        \
  X(FPDFText_LoadPage, FPDF_TEXTPAGE, (FPDF_PAGE))                                                                  \
  X(FPDFText_ClosePage, void, (FPDF_TEXTPAGE))                                                                      \
  X(FPDFText_CountChars, int, (FPDF_TEXTPAGE))                                                                      \
  X(FPDFText_GetUnicode, unsigned int, (FPDF_TEXTPAGE, int))                                                        \
  X(FPDFText_GetText, int, (FPDF_TEXTPAGE, int, int, unsigned short*))                                              \
  /* left, right, bottom, top */                                                                                    \
  X(FPDFText_GetCharBox, FPDF_BOOL, (FPDF_TEXTPAGE, int, double*, double*, double*, double*))                       \
  X(FPDFText_CountRects, int, (FPDF_TEXTPAGE, int, int))                                                            \
  /* left, top, right, bottom */                                                                                    \
  X(FPDFText_GetRect, FPDF_BOOL, (FPDF_TEXTPAGE, int, double*, double*, double*, double*))                          \
  X(FPDFText_FindStart, FPDF_SCHHANDLE, (FPDF_TEXTPAGE, FPDF_WIDESTRING, unsigned long, int))                       \
  X(FPDFText_FindNext, FPDF_BOOL, (FPDF_SCHHANDLE))                                                                 \
  X(FPDFText_GetSchResultIndex, int, (FPDF_SCHHANDLE))                                                              \
  X(FPDFText_GetSchCount, int, (FPDF_SCHHANDLE))                                                                    \
  X(FPDFText_FindClose, void, (FPDF_SCHHANDLE))                                                                     \
  /* bookmarks */                                                                                                   \
  X(FPDFBookmark_GetFirstChild, FPDF_BOOKMARK, (FPDF_DOCUMENT, FPDF_BOOKMARK))                                      \
  X(FPDFBookmark_GetNextSibling, FPDF_BOOKMARK, (FPDF_DOCUMENT, FPDF_BOOKMARK))                                     \
  X(FPDFBookmark_GetCount, int, (FPDF_BOOKMARK))                                                                    \
  X(FPDFBookmark_GetTitle, unsigned long, (FPDF_BOOKMARK, void*, unsigned long))                                    \
  X(FPDFBookmark_GetDest, FPDF_DEST, (FPDF_DOCUMENT, FPDF_BOOKMARK))                                                \
  X(FPDFBookmark_GetAction, FPDF_ACTION, (FPDF_BOOKMARK))                                                           \
  X(FPDFAction_GetType, unsigned long, (FPDF_ACTION))                                                               \
  X(FPDFAction_GetDest, FPDF_DEST, (FPDF_DOCUMENT, FPDF_ACTION))                                                    \
  X(FPDFDest_GetDestPageIndex, int, (FPDF_DOCUMENT, FPDF_DEST))                                                     \
  X(FPDFDest_GetView, unsigned long, (FPDF_DEST, unsigned long*, float*))                                           \
  X(FPDFDest_GetLocationInPage, FPDF_BOOL, (FPDF_DEST, FPDF_BOOL*, FPDF_BOOL*, FPDF_BOOL*, float*, float*, float*)) \
  /* annotations */                                                                                                 \
  X(FPDFPage_GetAnnotCount, int, (FPDF_PAGE))                                                                       \
  X(FPDFPage_CreateAnnot, FPDF_ANNOTATION, (FPDF_PAGE, int))                                                        \
  X(FPDFPage_CloseAnnot, void, (FPDF_ANNOTATION))                                                                   \
  X(FPDFPage_RemoveAnnot, FPDF_BOOL, (FPDF_PAGE, int))                                                              \
  X(FPDFAnnot_SetRect, FPDF_BOOL, (FPDF_ANNOTATION, const FS_RECTF*))                                               \
  X(FPDFAnnot_SetColor, FPDF_BOOL, (FPDF_ANNOTATION, int, unsigned, unsigned, unsigned, unsigned))                  \
  X(FPDFAnnot_SetBorder, FPDF_BOOL, (FPDF_ANNOTATION, float, float, float))                                         \
  X(FPDFAnnot_SetAP, FPDF_BOOL, (FPDF_ANNOTATION, int, FPDF_WIDESTRING))                                            \
  X(FPDFAnnot_SetFlags, FPDF_BOOL, (FPDF_ANNOTATION, int))                                                          \
  X(FPDFAnnot_SetStringValue, FPDF_BOOL, (FPDF_ANNOTATION, FPDF_BYTESTRING, FPDF_WIDESTRING))                       \
  X(FPDFAnnot_AddInkStroke, int, (FPDF_ANNOTATION, const FS_POINTF*, std::size_t))                                  \
  X(FPDFAnnot_AppendAttachmentPoints, FPDF_BOOL, (FPDF_ANNOTATION, const FS_QUADPOINTSF*))                          \
  X(FPDFAnnot_AppendObject, FPDF_BOOL, (FPDF_ANNOTATION, FPDF_PAGEOBJECT))                                          \
  X(FPDFAnnot_GetAP, unsigned long, (FPDF_ANNOTATION, int, FPDF_WCHAR*, unsigned long))                             \
  /* page objects */                                                                                                \
  X(FPDFPageObj_CreateNewRect, FPDF_PAGEOBJECT, (float, float, float, float))                                       \
  X(FPDFPageObj_CreateNewPath, FPDF_PAGEOBJECT, (float, float))                                                     \
  X(FPDFPath_MoveTo, FPDF_BOOL, (FPDF_PAGEOBJECT, float, float))                                                    \
  X(FPDFPath_LineTo, FPDF_BOOL, (FPDF_PAGEOBJECT, float, float))                                                    \
  X(FPDFPath_BezierTo, FPDF_BOOL, (FPDF_PAGEOBJECT, float, float, float, float, float, float))                      \
  X(FPDFPath_Close, FPDF_BOOL, (FPDF_PAGEOBJECT))                                                                   \
  X(FPDFPath_SetDrawMode, FPDF_BOOL, (FPDF_PAGEOBJECT, int, FPDF_BOOL))                                             \
  X(FPDFPageObj_SetFillColor, FPDF_BOOL, (FPDF_PAGEOBJECT, unsigned, unsigned, unsigned, unsigned))                 \
  X(FPDFPageObj_SetStrokeColor, FPDF_BOOL, (FPDF_PAGEOBJECT, unsigned, unsigned, unsigned, unsigned))               \
  X(FPDFPageObj_SetStrokeWidth, FPDF_BOOL, (FPDF_PAGEOBJECT, float))                                                \
  X(FPDFPageObj_SetLineCap, FPDF_BOOL, (FPDF_PAGEOBJECT, int))                                                      \
  X(FPDFPageObj_SetLineJoin, FPDF_BOOL, (FPDF_PAGEOBJECT, int))                                                     \
  X(FPDFPageObj_SetDashArray, FPDF_BOOL, (FPDF_PAGEOBJECT, const float*, std::size_t, float))                       \
  X(FPDFPageObj_SetBlendMode, void, (FPDF_PAGEOBJECT, FPDF_BYTESTRING))                                             \
  X(FPDFPageObj_Destroy, void, (FPDF_PAGEOBJECT))

/// The functions of the loaded library. Filled once by the runtime; every entry is non-null.
struct Api {
// Makes a list entry into a member such as void(*FPDF_ClosePage)(FPDF_PAGE) = nullptr. Parameter
// lists carry their own parentheses in the list, so the commas inside them do not split the
// macro's arguments.
#define TOLVO_PDFIUM_MEMBER(name, result, parameters) result(*name) parameters = nullptr;
  // The list alone decides the members, so a function is added there and nowhere else in this
  // struct. Calling an entry before the table is filled would call through null.
  TOLVO_PDFIUM_FUNCTIONS(TOLVO_PDFIUM_MEMBER)
#undef TOLVO_PDFIUM_MEMBER
};

}  // namespace tolvo_pdf::pdfium
