/* What the web page's platform files share: the picture handed to the
 * page's canvas, and the yield that lets the browser run between two
 * looks for a key. */
#ifndef GRELVO_PLATFORM_WEB_WEB_H
#define GRELVO_PLATFORM_WEB_WEB_H

/* Hands the modelled screen to the page when it changed since the last
 * time (always when forced). */
void web_present_picture(int force);

/* Gives the browser its turn: the picture is presented, the run is
 * unwound and resumes after ms milliseconds (ASYNCIFY). */
void web_yield(int ms);

#endif
