/* What the web page's platform files share: the picture handed to the
 * page's canvas, the yield that lets the browser run between two looks
 * for a key, and the reports handed to the page. */
#ifndef GRELVO_PLATFORM_WEB_WEB_H
#define GRELVO_PLATFORM_WEB_WEB_H

/* Hands the modelled screen to the page when it changed since the last
 * time (always when forced). */
void web_present_picture(int force);

/* Gives way: the picture is presented, the run is unwound and resumes
 * after ms milliseconds (ASYNCIFY), the worker's messages taken
 * meanwhile. */
void web_yield(int ms);

/* Yields (web_yield(0)) when the run has held the browser for a while
 * since it last yielded; kit_inkey does this at every look for a key. */
void web_yield_when_busy(void);

/* From now on the reports go to the page, each with its kind and fields,
 * instead of standard error. */
void web_reports_start(void);

#endif
